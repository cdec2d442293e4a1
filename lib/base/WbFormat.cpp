#include <cstdio>
#include <string>

#include "base/WbCollections.h"
#include "base/WbDisplayText.h"
#include "base/WbException.h"
#include "base/WbString.h"

namespace {

[[noreturn]] void badFormat(const WbString& format, std::size_t position, const char* problem) {
  throw WbException(WbInvalidArgumentException,
                    WbString::stringWithFormat("format \"%@\": %s at position %lu", format, problem,
                                               static_cast<unsigned long>(position)));
}

void appendASCII(std::u16string& out, const char* text) {
  for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
}

void appendPadded(std::u16string& out, std::u16string_view text, int width, bool leftAlign) {
  const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > text.size()
                              ? static_cast<std::size_t>(width) - text.size()
                              : 0;
  if (!leftAlign) out.append(pad, u' ');
  out.append(text);
  if (leftAlign) out.append(pad, u' ');
}

// The text an argument contributes; for display, escaped unless it is a
// collection, whose description escapes its own strings.
WbString argumentText(const WbString& text, const WbObject* object, bool forDisplay) {
  if (!forDisplay) return text;
  if (dynamic_cast<const WbArray*>(object) || dynamic_cast<const WbDictionary*>(object))
    return text;
  return wb::displayEscaped(text);
}

WbString formatWith(const WbString& format, std::span<const WbFormatArg> arguments,
                    bool forDisplay) {
  const auto f = format.characters();
  std::u16string out;
  out.reserve(f.size() + 16 * arguments.size());
  std::size_t next = 0;
  auto take = [&](std::size_t position) -> const WbFormatArg& {
    if (next >= arguments.size()) badFormat(format, position, "missing argument");
    return arguments[next++];
  };

  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'%') {
      out.push_back(f[i]);
      continue;
    }
    const std::size_t start = i;
    if (++i >= f.size()) badFormat(format, start, "incomplete directive");
    if (f[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    std::string flags;
    while (i < f.size() &&
           (f[i] == u'-' || f[i] == u'+' || f[i] == u' ' || f[i] == u'0' || f[i] == u'#')) {
      flags.push_back(static_cast<char>(f[i++]));
    }
    int width = 0;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9' && width < 10000) {
      width = width * 10 + (f[i++] - u'0');
    }
    int precision = -1;
    if (i < f.size() && f[i] == u'.') {
      ++i;
      precision = 0;
      while (i < f.size() && f[i] >= u'0' && f[i] <= u'9' && precision < 10000) {
        precision = precision * 10 + (f[i++] - u'0');
      }
    }
    while (i < f.size() && (f[i] == u'l' || f[i] == u'h' || f[i] == u'q' || f[i] == u'z' ||
                            f[i] == u't' || f[i] == u'j')) {
      ++i;
    }
    if (i >= f.size()) badFormat(format, start, "incomplete directive");
    const char16_t conversion = f[i];
    const bool leftAlign = flags.find('-') != std::string::npos;

    switch (conversion) {
      case u'@': {
        const WbFormatArg& arg = take(start);
        if (arg.kind() != WbFormatArg::Kind::Object) badFormat(format, start, "%@ needs an object");
        const WbString text =
            argumentText(arg.object() ? arg.object()->description() : WbString("(null)"),
                         arg.object(), forDisplay);
        appendPadded(out, text.characters(), width, leftAlign);
        break;
      }
      case u's': {
        const WbFormatArg& arg = take(start);
        if (arg.kind() != WbFormatArg::Kind::CString)
          badFormat(format, start, "%s needs a C string");
        const WbString text =
            argumentText(WbString(arg.cString() ? arg.cString() : "(null)"), nullptr, forDisplay);
        auto chars = text.characters();
        if (precision >= 0 && chars.size() > static_cast<std::size_t>(precision)) {
          chars = chars.substr(0, static_cast<std::size_t>(precision));
        }
        appendPadded(out, chars, width, leftAlign);
        break;
      }
      case u'S': {
        const WbFormatArg& arg = take(start);
        if (arg.kind() != WbFormatArg::Kind::UTF16String) {
          badFormat(format, start, "%S needs a UTF-16 string");
        }
        const WbString text = argumentText(
            WbString::fromUTF16(arg.utf16String() ? std::u16string_view(arg.utf16String())
                                                  : std::u16string_view(u"(null)")),
            nullptr, forDisplay);
        appendPadded(out, text.characters(), width, leftAlign);
        break;
      }
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o':
      case u'c': {
        const WbFormatArg& arg = take(start);
        if (arg.kind() != WbFormatArg::Kind::Signed && arg.kind() != WbFormatArg::Kind::Unsigned) {
          badFormat(format, start, "integer directive needs an integer");
        }
        if (conversion == u'c') {
          const WbString text = argumentText(
              WbString::fromUTF16(std::u16string(1, static_cast<char16_t>(arg.unsignedValue()))),
              nullptr, forDisplay);
          out.append(text.characters());
          break;
        }
        std::string spec = "%" + flags;
        if (width > 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        char buffer[64];
        if (conversion == u'd' || conversion == u'i') {
          spec += "lld";
          std::snprintf(buffer, sizeof buffer, spec.c_str(),
                        static_cast<long long>(arg.signedValue()));
        } else {
          spec += "ll";
          spec.push_back(static_cast<char>(conversion));
          std::snprintf(buffer, sizeof buffer, spec.c_str(),
                        static_cast<unsigned long long>(arg.unsignedValue()));
        }
        appendASCII(out, buffer);
        break;
      }
      case u'f':
      case u'g':
      case u'e': {
        const WbFormatArg& arg = take(start);
        if (arg.kind() != WbFormatArg::Kind::Double) badFormat(format, start, "needs a double");
        std::string spec = "%" + flags;
        if (width > 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        spec.push_back(static_cast<char>(conversion));
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, spec.c_str(), arg.doubleValue());
        appendASCII(out, buffer);
        break;
      }
      default:
        badFormat(format, start, "unknown directive");
    }
  }
  return WbString(std::move(out));
}

}  // namespace

WbString WbString::stringWithFormatArguments(const WbString& format,
                                             std::span<const WbFormatArg> arguments) {
  return formatWith(format, arguments, false);
}

WbString WbString::displayStringWithFormatArguments(const WbString& format,
                                                    std::span<const WbFormatArg> arguments) {
  return formatWith(format, arguments, true);
}
