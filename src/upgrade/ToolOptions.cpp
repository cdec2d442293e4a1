/*
 * Turns the command line into a ToolOptions in one pass from left to right. Words hands out the
 * arguments, Parser matches each against the exact spellings in takeOption, and a word that
 * matches none goes to takeUnknownWord, which refuses it, with or without a suggestion, or skips
 * it. An error travels in the result itself: fail sets the request to UsageError, and parse looks
 * for that before each further word. The check on --json waits until the reading has ended, so its
 * place among the words does not matter.
 */
#include "upgrade/ToolOptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isOneOf(const WbString& argument, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (argument.isEqualToString(word)) return true;
  }
  return false;
}

// The value of "--name=value", when the argument has that form.
std::optional<WbString> attachedValue(const WbString& argument, const char* name) {
  // The '=' belongs to the prefix, so the bare option gives nothing, while '--wait-timeout=' gives
  // an empty value, which the callers then refuse.
  const WbString prefix = WbString::stringWithFormat("%s=", name);
  if (!argument.hasPrefix(prefix)) return std::nullopt;
  return WbString(std::u16string(argument.characters().substr(prefix.length())));
}

// Answers nothing unless the whole text is a plain decimal number. The character check comes first
// because strtod would also take signs, exponents, hex, 'inf' and leading spaces.
std::optional<double> secondsFrom(const WbString& text) {
  const std::string digits = text.utf8Lossy();
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double seconds = std::strtod(digits.c_str(), &end);
  // '1.2.3' stops after '1.2' and a lone '.' converts nothing, so both are refused, as is a row of
  // digits long enough to overflow to infinity.
  if (end != digits.c_str() + digits.size() || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// Every option under the name it is known by whatever its case, dashes and
// underscores, with its two spellings.
struct KnownOption {
  std::string_view folded;
  const char* singleDash;
  const char* doubleDash;
};

// The folded names have no dashes, underscores or capitals, as misspelledOption compares them with
// words reduced that way. Where an option has one spelling only, both columns repeat it, so that
// '-dry-run' is answered with '--dry-run'.
constexpr std::array<KnownOption, 12> kKnownOptions{{
    {"whacknot", "-WhackNot", "--whack-not"},
    {"testwhack", "-TestWhack", "--test-whack"},
    {"datadirectory", "-DataDirectory", "--data-directory"},
    {"allowincrementalupdates", "-AllowIncrementalUpdates", "-AllowIncrementalUpdates"},
    {"help", "-help", "--help"},
    {"version", "--version", "--version"},
    {"status", "--status", "--status"},
    {"dryrun", "--dry-run", "--dry-run"},
    {"json", "--json", "--json"},
    {"waittimeout", "--wait-timeout", "--wait-timeout"},
    {"verbose", "--verbose", "--verbose"},
    {"quiet", "--quiet", "--quiet"},
}};

// Edits (a letter added, dropped, changed, or two neighbours swapped) that
// turn one name into the other, counted up to a small bound.
std::size_t editsBetween(std::string_view a, std::string_view b) {
  constexpr std::size_t kBeyond = 3;
  // Names this far apart in length need more than three edits, and misspelledOption allows two at
  // most, so the table need not be filled.
  if (a.size() > b.size() + kBeyond || b.size() > a.size() + kBeyond) return kBeyond;
  // d[i][j] is the number of edits between the first i letters of a and the first j of b; the
  // first column and row are pure removals and additions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Swapped neighbours count as one edit rather than two changes: 'stauts' is one away from
      // 'status', which is all a short name is allowed.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The known option a word spells another way: its name before any '=', with
// the case, the dashes and the underscores set aside. "-datadirectory DIR"
// would otherwise be skipped with its value, and the run would go to the
// default store. Within a typing slip (one edit for the short names, two for
// the long ones) it is only a hint for a word that is an error already:
// other unknown single-dash words may be meant for another program.
const KnownOption* misspelledOption(const WbString& word, bool allowSlips) {
  const std::string text = word.utf8Lossy();
  std::string folded;
  // '-Data_Directory=DIR' folds to 'datadirectory'; without an '=', find gives npos and substr
  // keeps the whole word.
  for (const char c : std::string_view(text).substr(0, text.find('='))) {
    if (c == '-' || c == '_') continue;
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // An exact folded match anywhere in the table goes before a near one; among near ones the first
  // in table order wins.
  for (const KnownOption& option : kKnownOptions) {
    if (option.folded == folded) return &option;
  }
  if (!allowSlips) return nullptr;
  constexpr std::size_t kLongName = 8;
  for (const KnownOption& option : kKnownOptions) {
    const std::size_t allowed = option.folded.size() >= kLongName ? 2 : 1;
    if (editsBetween(folded, option.folded) <= allowed) return &option;
  }
  return nullptr;
}

// One letter after the dash, whatever its encoding: "-n", "-é".
bool isSingleLetterOption(const WbString& word) {
  const auto units = word.characters();
  if (units.size() < 2 || units[0] != u'-' || units[1] == u'-') return false;
  const bool pair = units.size() == 3 && units[1] >= 0xD800 && units[1] <= 0xDBFF;
  return units.size() == 2 || pair;
}

bool startsWithDash(const WbString& word) { return word.hasPrefix("-"); }

// A cursor over the arguments, which it views and does not own: the caller's words must outlive
// it, and references from take stay good as it moves on. take and peek check no bounds, so more
// must have answered true first.
class Words {
 public:
  explicit Words(std::span<const WbString> commandLine) : words_(commandLine) {}
  bool more() const { return next_ < words_.size(); }
  const WbString& take() { return words_[next_++]; }
  const WbString& peek() const { return words_[next_]; }

 private:
  std::span<const WbString> words_;
  // Starts past the program's name; with an empty command line, 1 is already beyond the end and
  // more answers false.
  std::size_t next_ = 1;
};

class Parser {
 public:
  explicit Parser(std::span<const WbString> commandLine) : words_(commandLine) {}

  ToolOptions parse() {
    while (words_.more() && options_.request != ToolRequest::UsageError) {
      const WbString& argument = words_.take();
      if (!takeOption(argument)) break;
    }
    // Without this return the --json check below could replace the message of the first error.
    if (options_.request == ToolRequest::UsageError) return options_;
    if (options_.json && options_.request != ToolRequest::Status &&
        options_.request != ToolRequest::DryRun) {
      fail(WbString("option '--json' needs --status or --dry-run"));
    }
    return options_;
  }

 private:
  // Answers whether the reading goes on after the word.
  bool takeOption(const WbString& argument) {
    if (isOneOf(argument, {"-WhackNot", "--whack-not"})) {
      options_.whackNot = true;
    } else if (isOneOf(argument, {"-TestWhack", "--test-whack"})) {
      options_.testWhack = true;
    } else if (isOneOf(argument, {"-DataDirectory", "--data-directory"})) {
      if (!words_.more()) {
        fail(WbString::displayStringWithFormat("option '%@' needs a directory path after it",
                                               argument));
        return false;
      }
      // The next word is the directory whatever it looks like, even when it starts with a dash.
      takeDirectory(argument, words_.take());
    } else if (const auto attached = attachedValue(argument, "--data-directory")) {
      takeDirectory(WbString("--data-directory"), *attached);
    } else if (argument.isEqualToString("-AllowIncrementalUpdates")) {
      // Accepted for the callers that still pass it; it changes nothing.
    } else if (isOneOf(argument, {"--help", "-help", "-h"})) {
      // Replaces an earlier --status or --dry-run without a conflict, and the words after it are
      // not looked at.
      options_.request = ToolRequest::Help;
      return false;
    } else if (isOneOf(argument, {"--version", "-V"})) {
      options_.request = ToolRequest::Version;
      return false;
    } else if (argument.isEqualToString("--status")) {
      setRequest(ToolRequest::Status, argument);
    } else if (argument.isEqualToString("--dry-run")) {
      setRequest(ToolRequest::DryRun, argument);
    } else if (argument.isEqualToString("--json")) {
      options_.json = true;
    } else if (argument.isEqualToString("--verbose")) {
      options_.verbosity = LogVerbosity::Verbose;
    } else if (argument.isEqualToString("--quiet")) {
      options_.verbosity = LogVerbosity::Quiet;
    } else if (argument.isEqualToString("--wait-timeout") ||
               attachedValue(argument, "--wait-timeout")) {
      takeWaitTimeout(argument);
    } else if (argument.isEqualToString("--")) {
      if (words_.more()) {
        fail(WbString::displayStringWithFormat("storelift takes no operands, but '%@' follows '--'",
                                               words_.peek()));
      }
      return false;
    } else {
      takeUnknownWord(argument);
    }
    return true;
  }

  void takeDirectory(const WbString& option, const WbString& value) {
    if (value.empty()) {
      fail(WbString::displayStringWithFormat("option '%@' was given an empty directory path",
                                             option));
      return;
    }
    options_.dataDirectory = value;
  }

  void takeWaitTimeout(const WbString& argument) {
    const auto attached = attachedValue(argument, "--wait-timeout");
    if (!attached && !words_.more()) {
      fail(WbString("option '--wait-timeout' needs a number of seconds"));
      return;
    }
    const WbString& value = attached ? *attached : words_.take();
    options_.waitTimeoutSeconds = secondsFrom(value);
    if (!options_.waitTimeoutSeconds) {
      fail(WbString::displayStringWithFormat("invalid number of seconds '%@'", value));
    }
  }

  void takeUnknownWord(const WbString& argument) {
    const bool doubleDash = argument.hasPrefix("--");
    // A word with no dash, such as 'status', can fold to an option name too, but it is an operand,
    // hence the startsWithDash test. Near misses count for double-dash words only: '--stauts' gets
    // a hint, '-stauts' is skipped.
    if (const KnownOption* meant = misspelledOption(argument, doubleDash);
        meant && startsWithDash(argument)) {
      fail(WbString::displayStringWithFormat("unrecognized option '%@'; did you mean '%s'?",
                                             argument,
                                             doubleDash ? meant->doubleDash : meant->singleDash));
    } else if (doubleDash) {
      fail(WbString::displayStringWithFormat("unrecognized option '%@'", argument));
    } else if (isSingleLetterOption(argument)) {
      fail(WbString::displayStringWithFormat(
          "unrecognized option '%@'; storelift has no one-letter options but -h and -V", argument));
    } else if (!startsWithDash(argument) || argument.length() == 1) {
      fail(WbString::displayStringWithFormat("storelift takes no operands, but was given '%@'",
                                             argument));
    } else {
      IgnoredWord ignored{argument, std::nullopt};
      const bool valueAttached = argument.characters().find(u'=') != std::u16string_view::npos;
      // Peeks before taking, so an option that follows keeps its own meaning: '-Foo bar --status'
      // skips two words and still sets Status. With '-Foo=bar' the value is inside the word, and
      // the next one is left alone.
      if (!valueAttached && words_.more() && !startsWithDash(words_.peek())) {
        ignored.value = words_.take();
      }
      options_.ignoredWords.push_back(std::move(ignored));
    }
  }

  void setRequest(ToolRequest request, const WbString& word) {
    // Run stands for no request yet. Giving the same request twice is fine; '--status --dry-run'
    // is an error.
    if (options_.request != ToolRequest::Run && options_.request != request) {
      fail(WbString::displayStringWithFormat(
          "option '%@' cannot be combined with the other request", word));
      return;
    }
    options_.request = request;
  }

  void fail(WbString message) {
    options_.request = ToolRequest::UsageError;
    options_.usageError = std::move(message);
  }

  Words words_;
  ToolOptions options_;
};

}  // namespace

ToolOptions parseToolOptions(std::span<const WbString> commandLine) {
  return Parser(commandLine).parse();
}
