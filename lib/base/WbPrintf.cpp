#include "base/WbPrintf.h"

#include <cstdio>

namespace wb {

std::string formatPrintf(const char* format, va_list arguments) {
  // The arguments are walked twice: once to measure, once to write.
  va_list measuring;
  va_copy(measuring, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

}  // namespace wb
