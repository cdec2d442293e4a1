/*
 * Reads the command line from left to right into a ToolOptions. Words hands out one word after
 * another, so an option can take the word after it as its value. Mistakes end in two ways: a
 * missing or empty directory raises, the others come back as a ToolRequest::UsageError with a
 * message. Help and version return at once, and --json is checked against the request after the
 * last word.
 */
#include "upgrade/ToolOptions.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "base/WbException.h"

namespace {

bool isOneOf(const WbString& argument, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (argument.isEqualToString(word)) return true;
  }
  return false;
}

// The value of "--name=value", when the argument has that form.
std::optional<WbString> attachedValue(const WbString& argument, const char* name) {
  // The "=" is part of the prefix, so a bare "--wait-timeout" does not match, while
  // "--wait-timeout=" gives an empty value.
  const WbString prefix = WbString::stringWithFormat("%s=", name);
  if (!argument.hasPrefix(prefix)) return std::nullopt;
  return WbString(std::u16string(argument.characters().substr(prefix.length())));
}

WbString directoryValue(const WbString& value) {
  if (value.empty()) {
    WbException::raise(WbInvalidArgumentException,
                       "-DataDirectory was given an empty directory path");
  }
  return value;
}

std::optional<double> secondsFrom(const WbString& text) {
  const std::string digits = text.utf8Lossy();
  // strtod would also take signs, exponents, hex, "inf" and leading spaces; this check keeps them
  // out.
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double seconds = std::strtod(digits.c_str(), &end);
  // "1.2.3" stops strtod at the second dot and "." gives it nothing, so end falls short in both. A
  // number too large for a double becomes infinity and is refused too.
  if (end != digits.c_str() + digits.size() || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// The value that follows an option word, whatever it holds.
class Words {
 public:
  explicit Words(std::span<const WbString> commandLine) : words_(commandLine) {}
  bool more() const { return next_ < words_.size(); }
  // Callers must check more() first; the reference points into the caller's command line.
  const WbString& take() { return words_[next_++]; }
  const WbString& takeValueOf(const char* option) {
    if (!more()) {
      WbException::raise(WbInvalidArgumentException, "%s needs a directory path after it", option);
    }
    return take();
  }

 private:
  std::span<const WbString> words_;
  // Word 0 is the program's name. With an empty command line more() is false from the start.
  std::size_t next_ = 1;
};

// Naming the same request twice is fine; --status with --dry-run, in either order, is a usage
// error.
void setRequest(ToolOptions& options, ToolRequest request, const WbString& word) {
  if (options.request != ToolRequest::Run && options.request != request) {
    options.request = ToolRequest::UsageError;
    options.usageError =
        WbString::stringWithFormat("option '%@' cannot be combined with the other request", word);
    return;
  }
  options.request = request;
}

ToolOptions usageError(ToolOptions options, const WbString& message) {
  options.request = ToolRequest::UsageError;
  options.usageError = message;
  return options;
}

}  // namespace

ToolOptions parseToolOptions(std::span<const WbString> commandLine) {
  ToolOptions options;
  Words words(commandLine);
  while (words.more()) {
    const WbString& argument = words.take();
    if (isOneOf(argument, {"-WhackNot", "--whack-not"})) {
      options.whackNot = true;
    } else if (isOneOf(argument, {"-TestWhack", "--test-whack"})) {
      options.testWhack = true;
    } else if (argument.isEqualToString("-DataDirectory")) {
      options.dataDirectory = directoryValue(words.takeValueOf("-DataDirectory"));
    } else if (argument.isEqualToString("--data-directory")) {
      options.dataDirectory = directoryValue(words.takeValueOf("--data-directory"));
    } else if (const auto attached = attachedValue(argument, "--data-directory")) {
      options.dataDirectory = directoryValue(*attached);
    } else if (argument.isEqualToString("-AllowIncrementalUpdates")) {
      // Accepted for the callers that still pass it; it changes nothing.
    } else if (isOneOf(argument, {"--help", "-help", "-h"})) {
      // Words after this one are not read, and an earlier --status is replaced.
      options.request = ToolRequest::Help;
      return options;
    } else if (isOneOf(argument, {"--version", "-V"})) {
      options.request = ToolRequest::Version;
      return options;
    } else if (argument.isEqualToString("--status")) {
      setRequest(options, ToolRequest::Status, argument);
    } else if (argument.isEqualToString("--dry-run")) {
      setRequest(options, ToolRequest::DryRun, argument);
    } else if (argument.isEqualToString("--json")) {
      options.json = true;
    } else if (argument.isEqualToString("--wait-timeout") ||
               attachedValue(argument, "--wait-timeout")) {
      const auto attached = attachedValue(argument, "--wait-timeout");
      if (!attached && !words.more()) {
        return usageError(options, "option '--wait-timeout' needs a number of seconds");
      }
      const WbString& value = attached ? *attached : words.take();
      options.waitTimeoutSeconds = secondsFrom(value);
      if (!options.waitTimeoutSeconds) {
        return usageError(options,
                          WbString::stringWithFormat("invalid number of seconds '%@'", value));
      }
    } else if (argument.hasPrefix("--")) {
      // Has to stay below the known options, which this test would catch as well: "--jsn" ends
      // here, while "-Foo" is skipped.
      return usageError(options, WbString::stringWithFormat("unrecognized option '%@'", argument));
    } else {
      options.ignoredWords.push_back(argument);
    }
    if (options.request == ToolRequest::UsageError) return options;
  }
  // Waits for the end of the loop because --json may stand before --status.
  if (options.json && options.request != ToolRequest::Status &&
      options.request != ToolRequest::DryRun) {
    return usageError(options, "option '--json' needs --status or --dry-run");
  }
  return options;
}
