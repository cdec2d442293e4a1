/*
 * Expands a printf-like format and its typed arguments into a UTF-16 string. Two public entry
 * points each build a temporary Formatter and run it once; they differ only in whether argument
 * texts are escaped for display. The run copies literal characters, parses each directive into a
 * small record, and picks by its conversion the method that takes the next argument and appends
 * its text. Object and string texts are padded here, while numbers go through snprintf with a
 * rebuilt directive. A directive that cannot be parsed or does not fit its argument raises an
 * exception, so no partial result is returned.
 */
#include <cstdio>
#include <string>

#include "base/WbCollections.h"
#include "base/WbDisplayText.h"
#include "base/WbException.h"
#include "base/WbString.h"

namespace {

// The offending format is passed as an argument of the message's own format, so its percent signs
// are copied rather than parsed again. The position is a zero-based index in UTF-16 units.
[[noreturn]] void badFormat(const WbString& format, std::size_t position, const char* problem) {
  throw WbException(WbInvalidArgumentException,
                    WbString::stringWithFormat("format \"%@\": %s at position %lu", format, problem,
                                               static_cast<unsigned long>(position)));
}

void appendASCII(std::u16string& out, const char* text) {
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a 0xFFxx
  // unit where char is signed.
  for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
}

void appendPadded(std::u16string& out, std::u16string_view text, int width, bool leftAlign) {
  // Width is a minimum and never cuts: "ab" at width 5 gets three spaces, a text of five or more
  // units none. The comparison comes first because the unsigned subtraction would wrap for a
  // longer text.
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
  // A null object fails both casts, so "(null)" and the texts of plain strings go on to be
  // escaped.
  if (dynamic_cast<const WbArray*>(object) || dynamic_cast<const WbDictionary*>(object))
    return text;
  return wb::displayEscaped(text);
}

// One directive as printf spells it: "%", flags, width, precision, length
// modifiers (read and ignored: every argument knows its own size) and the
// conversion.
struct Directive {
  std::size_t start = 0;  // where its "%" is, for the messages
  std::string flags;
  int width = 0;
  int precision = -1;  // none given
  char16_t conversion = 0;

  bool leftAligned() const { return flags.find('-') != std::string::npos; }
  // The directive for snprintf, up to its length modifier and conversion.
  std::string printfPrefix() const {
    std::string spec = "%" + flags;
    // Width 0 means none and is left out, but precision 0 is kept, since only a negative one means
    // none. Flag "-", width 8 and precision 2 give "%-8.2".
    if (width > 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    return spec;
  }
};

bool isFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'0' || c == u'#'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLengthModifier(char16_t c) {
  return c == u'l' || c == u'h' || c == u'q' || c == u'z' || c == u't' || c == u'j';
}

// Reads a decimal number at i; a digit past the bound is left unread, and
// so is taken for the conversion.
int readNumber(std::u16string_view f, std::size_t& i) {
  // The bound is tested before each digit, so the result is at most 99999 and the int cannot
  // overflow. "123456" yields 12345 and leaves i on the 6; with no digit at i the result is 0 and
  // i stays put.
  int value = 0;
  while (i < f.size() && isDigit(f[i]) && value < 10000) value = value * 10 + (f[i++] - u'0');
  return value;
}

// Formats the arguments one directive at a time, taking each directive's
// argument in turn and raising on one that is missing or of another kind.
class Formatter {
 public:
  Formatter(const WbString& format, std::span<const WbFormatArg> arguments, bool forDisplay)
      : format_(format), f_(format.characters()), arguments_(arguments), forDisplay_(forDisplay) {
    out_.reserve(f_.size() + 16 * arguments.size());
  }

  // Callable only on an rvalue, because it moves the output out of the object. Arguments left over
  // when the format ends raise nothing.
  WbString run() && {
    for (std::size_t i = 0; i < f_.size(); ++i) {
      if (f_[i] != u'%') {
        out_.push_back(f_[i]);
      } else if (i + 1 < f_.size() && f_[i + 1] == u'%') {
        out_.push_back(u'%');
        ++i;
      } else {
        // Returns with i on the conversion character; the loop's own increment then steps past it.
        const Directive directive = readDirective(i);
        appendDirective(directive);
      }
    }
    return WbString(std::move(out_));
  }

 private:
  // Reads the directive whose "%" is at i, leaving i on its conversion.
  Directive readDirective(std::size_t& i) const {
    Directive directive;
    directive.start = i;
    if (++i >= f_.size()) badFormat(format_, directive.start, "incomplete directive");
    while (i < f_.size() && isFlag(f_[i])) directive.flags.push_back(static_cast<char>(f_[i++]));
    // Flags are consumed first, so in "%05d" the 0 is a flag and the width is 5.
    directive.width = readNumber(f_, i);
    if (i < f_.size() && f_[i] == u'.') {
      ++i;
      // A dot without digits gives precision 0, as in printf, and not the -1 of a missing
      // precision.
      directive.precision = readNumber(f_, i);
    }
    while (i < f_.size() && isLengthModifier(f_[i])) ++i;
    if (i >= f_.size()) badFormat(format_, directive.start, "incomplete directive");
    directive.conversion = f_[i];
    return directive;
  }

  void appendDirective(const Directive& directive) {
    switch (directive.conversion) {
      case u'@':
        return appendObject(directive);
      case u's':
        return appendCString(directive);
      case u'S':
        return appendUTF16String(directive);
      case u'c':
        return appendCharacter(directive);
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o':
        return appendInteger(directive);
      case u'f':
      case u'g':
      case u'e':
        return appendDouble(directive);
      default:
        // "%5%" ends here too, since run recognises only two adjacent percent signs as a literal
        // one.
        badFormat(format_, directive.start, "unknown directive");
    }
  }

  const WbFormatArg& nextArgument(const Directive& directive) {
    if (next_ >= arguments_.size()) badFormat(format_, directive.start, "missing argument");
    return arguments_[next_++];
  }

  const WbFormatArg& take(const Directive& directive, WbFormatArg::Kind kind, const char* problem) {
    const WbFormatArg& argument = nextArgument(directive);
    if (argument.kind() != kind) badFormat(format_, directive.start, problem);
    return argument;
  }

  const WbFormatArg& takeInteger(const Directive& directive) {
    // Either signedness will do: the conversion, not the argument's kind, decides which value the
    // caller reads.
    const WbFormatArg& argument = nextArgument(directive);
    if (argument.kind() != WbFormatArg::Kind::Signed &&
        argument.kind() != WbFormatArg::Kind::Unsigned) {
      badFormat(format_, directive.start, "integer directive needs an integer");
    }
    return argument;
  }

  void appendObject(const Directive& directive) {
    const WbFormatArg& argument = take(directive, WbFormatArg::Kind::Object, "%@ needs an object");
    const WbObject* object = argument.object();
    // Escaping comes before padding, so the width counts the escaped text. A precision is parsed
    // but has no effect here.
    const WbString text =
        argumentText(object ? object->description() : WbString("(null)"), object, forDisplay_);
    appendPadded(out_, text.characters(), directive.width, directive.leftAligned());
  }

  void appendCString(const Directive& directive) {
    const char* cString =
        take(directive, WbFormatArg::Kind::CString, "%s needs a C string").cString();
    // The whole string is converted before the precision cuts it, so it must be NUL-terminated
    // even when a precision is given. The cut counts UTF-16 units of the converted text, not
    // bytes.
    const WbString text =
        argumentText(WbString(cString ? cString : "(null)"), nullptr, forDisplay_);
    auto characters = text.characters();
    if (directive.precision >= 0 &&
        characters.size() > static_cast<std::size_t>(directive.precision)) {
      characters = characters.substr(0, static_cast<std::size_t>(directive.precision));
    }
    appendPadded(out_, characters, directive.width, directive.leftAligned());
  }

  void appendUTF16String(const Directive& directive) {
    const char16_t* utf16 =
        take(directive, WbFormatArg::Kind::UTF16String, "%S needs a UTF-16 string").utf16String();
    const WbString text = argumentText(
        WbString::fromUTF16(utf16 ? std::u16string_view(utf16) : std::u16string_view(u"(null)")),
        nullptr, forDisplay_);
    appendPadded(out_, text.characters(), directive.width, directive.leftAligned());
  }

  // One UTF-16 unit, with neither width nor precision.
  void appendCharacter(const Directive& directive) {
    // Keeps the low 16 bits: 0x10041 becomes 0x0041, "A".
    const auto unit = static_cast<char16_t>(takeInteger(directive).unsignedValue());
    const WbString text =
        argumentText(WbString::fromUTF16(std::u16string(1, unit)), nullptr, forDisplay_);
    out_.append(text.characters());
  }

  void appendInteger(const Directive& directive) {
    const WbFormatArg& argument = takeInteger(directive);
    // The directive's own length modifier was dropped in parsing; "ll" replaces it to match the
    // long long passed below, so "%5hd" becomes "%5lld" and prints the value unnarrowed.
    std::string spec = directive.printfPrefix();
    char buffer[64];
    if (directive.conversion == u'd' || directive.conversion == u'i') {
      spec += "lld";
      std::snprintf(buffer, sizeof buffer, spec.c_str(),
                    static_cast<long long>(argument.signedValue()));
    } else {
      spec += "ll";
      spec.push_back(static_cast<char>(directive.conversion));
      std::snprintf(buffer, sizeof buffer, spec.c_str(),
                    static_cast<unsigned long long>(argument.unsignedValue()));
    }
    appendASCII(out_, buffer);
  }

  void appendDouble(const Directive& directive) {
    const double value = take(directive, WbFormatArg::Kind::Double, "needs a double").doubleValue();
    std::string spec = directive.printfPrefix();
    // No length modifier is needed, as a variadic floating-point argument is a double by default.
    spec.push_back(static_cast<char>(directive.conversion));
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    appendASCII(out_, buffer);
  }

  // This reference, the view of its characters and the argument span own nothing, so the caller's
  // format and arguments must outlive the Formatter.
  const WbString& format_;
  std::u16string_view f_;
  std::span<const WbFormatArg> arguments_;
  bool forDisplay_;
  std::u16string out_;
  std::size_t next_ = 0;
};

}  // namespace

WbString WbString::stringWithFormatArguments(const WbString& format,
                                             std::span<const WbFormatArg> arguments) {
  return Formatter(format, arguments, false).run();
}

WbString WbString::displayStringWithFormatArguments(const WbString& format,
                                                    std::span<const WbFormatArg> arguments) {
  // Only argument texts are escaped; the format's literal characters are copied unchanged.
  return Formatter(format, arguments, true).run();
}
