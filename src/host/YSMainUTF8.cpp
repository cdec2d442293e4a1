#include <memory>
#include <string>
#include <vector>

#include "base/WbAutoreleasePool.h"
#include "base/WbException.h"
#include "base/WbString.h"
#include "host/YSMainInternal.h"

namespace {
template <typename... Args>
[[noreturn]] void failConversion(long line, const WbString& format, const Args&... args) {
  WbAssertionHandler::currentHandler().handleFailureInFunction("YSMainUTF8", "YSMainInternal", line,
                                                               format, args...);
}
}  // namespace

int YSMainUTF8(YSUTF8Main routine, int argc, char16_t** argv) {
  if (routine == nullptr) failConversion(134, "can't run a nil main program");
  const std::size_t count = argc > 0 ? static_cast<std::size_t>(argc) : 0;

  // The strings refer to the caller's characters and live in the object
  // pool, so their UTF-8 forms stay valid until the pool is drained. Both
  // passes run from the last argument to the first, and every string is made
  // before any UTF-8 form is taken.
  std::vector<std::shared_ptr<const WbString>> strings(count);
  for (std::size_t i = count; i-- > 0;) {
    const char16_t* characters = argv != nullptr ? argv[i] : nullptr;
    const std::size_t length =
        characters != nullptr ? std::char_traits<char16_t>::length(characters) : 0;
    std::optional<WbString> string = WbString::initWithCharactersNoCopy(characters, length, false);
    if (!string) failConversion(144, "could not instantiate WbString for %S", characters);
    strings[i] = std::make_shared<const WbString>(std::move(*string));
    WbAutoreleasePool::addObject(strings[i]);
  }

  std::vector<const char*> utf8(count + 1, nullptr);
  for (std::size_t i = count; i-- > 0;) {
    utf8[i] = strings[i]->UTF8String();
    if (utf8[i] == nullptr) failConversion(154, "could not instantiate UTF-8 for %@", *strings[i]);
  }
  return routine(argc, utf8.data());
}
