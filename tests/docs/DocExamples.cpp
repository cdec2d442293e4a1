/*
 * Turns the worked examples of the README and the manual page into blocks, runs a block's commands
 * again in bash, and sets the fresh output beside the written text. readmeExamples and
 * manualExamples yield the blocks, ExampleShell::replay answers one in the same shape, and compare
 * masks and aligns the two lists into a pair of texts that differences can render. The blocks
 * replayed on one ExampleShell share its scratch directory, so files left by one are there for the
 * next, while shell state such as a `cd` ends with its block.
 */
#include "DocExamples.h"

#include <unistd.h>

#include <optional>
#include <regex>
#include <stdexcept>

namespace docs_test {

using testing_support::linesOf;

namespace {

constexpr std::string_view kEllipsis = "…";

// The empty test must come first: readmeExamples asks this at each line that is not indented,
// mostly with no lines collected, and front() of an empty vector is undefined.
bool startsExample(const std::vector<std::string>& lines) {
  return !lines.empty() && lines.front().starts_with("$ ");
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or find would match at every position and the loop
// would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What a roff line prints, for the escapes the manual's examples use.
std::string unescapeRoff(std::string line) {
  // The order matters: `\e` comes last so that the backslash it yields is not read as the start of
  // another escape. `\e-` becomes `\-` this way; with `\e` first it would shrink to `-`.
  for (const auto& [escape, text] :
       std::vector<std::pair<std::string, std::string>>{{"\\-", "-"},
                                                        {"\\(aq", "'"},
                                                        {"\\(dq", "\""},
                                                        {"\\~", " "},
                                                        {"\\&", ""},
                                                        {"\\e", "\\"}}) {
    line = replaceAll(line, escape, text);
  }
  return line;
}

// The fraction of a second is optional in the pattern, so 2001-02-03T04:05:06Z and
// 2001-02-03T04:05:06.789Z both end up as the same mask. The owner pattern is tied to the start of
// the line and to the words "(this account)"; another owner's name stays and is compared.
std::string maskedLine(const std::string& line) {
  static const std::regex pid(R"(Storelift\[[0-9]+\])");
  static const std::regex timestamp(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}(\.[0-9]+)?Z)");
  static const std::regex account(R"(^owner: \S+ \(this account\))");
  std::string out = std::regex_replace(line, pid, "Storelift[PID]");
  out = std::regex_replace(out, timestamp, "YYYY-MM-DDThh:mm:ss.sssZ");
  return std::regex_replace(out, account, "owner: USER (this account)");
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

std::vector<ExampleBlock> readmeExamples(const std::string& markdown) {
  std::vector<ExampleBlock> blocks;
  ExampleBlock block;
  const auto lines = linesOf(markdown);
  // Keeps the collected block only if it is an example, but clears it either way, so that other
  // indented code does not run into the next block.
  const auto finish = [&] {
    if (startsExample(block.lines)) blocks.push_back(block);
    block = {};
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("    ")) {
      if (block.lines.empty()) block.line = static_cast<int>(i) + 1;
      block.lines.push_back(lines[i].substr(4));
    } else {
      finish();
    }
  }
  // A block that reaches the end of the text has no unindented line after it to finish it.
  finish();
  return blocks;
}

std::vector<ExampleBlock> manualExamples(const std::string& roff) {
  std::vector<ExampleBlock> blocks;
  const auto lines = linesOf(roff);
  bool inExamples = false;
  std::optional<ExampleBlock> block;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Every section heading sets the flag anew, so the heading after EXAMPLES switches collecting
    // off again.
    if (line.starts_with(".SH ")) inExamples = line == ".SH EXAMPLES";
    if (!inExamples) continue;
    if (line == ".EX") {
      block = ExampleBlock{static_cast<int>(i) + 2, {}};
    } else if (line == ".EE" && block) {
      if (startsExample(block->lines)) blocks.push_back(*block);
      block.reset();
    } else if (block) {
      block->lines.push_back(unescapeRoff(line));
    }
  }
  return blocks;
}

ExampleShell::ExampleShell() {
  const std::string checkout = scratch_ / "checkout";
  // The directories come before the links, because symlink does not create the missing parent of a
  // link.
  for (const char* directory : {"tmp", "home", "checkout"}) {
    testing_support::makeDirectories(scratch_ / directory);
  }
  if (::symlink(STORELIFT_SOURCE_DIR "/examples", (checkout + "/examples").c_str()) != 0 ||
      ::symlink(STORELIFT_BINARY_DIR, (checkout + "/build").c_str()) != 0) {
    throw std::runtime_error("cannot link the examples' checkout");
  }
  // getenv answers null when PATH is unset, and a std::string must not be built from null, hence
  // the fallback below.
  const char* path = std::getenv("PATH");
  options.workingDirectory = checkout;
  options.environment = {
      // `storelift` is this build's launcher, as after an install.
      {"PATH", STORELIFT_BINARY_DIR "/bin:" + std::string(path ? path : "/usr/bin:/bin")},
      {"HOME", scratch_ / "home"},
      {"XDG_DATA_HOME", std::nullopt},
      {"XDG_CONFIG_HOME", std::nullopt},
      {"JRN_SOCKET", scratch_ / "no-syslog"},
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
      {"JOURNAL_STREAM", std::nullopt},
      {"NOTIFY_SOCKET", std::nullopt},
      {"CORVANE_LOG_LEVEL", std::nullopt},
      {"CORVANE_LOG_QUIET", std::nullopt},
      // ls and sort in the order the documents show.
      {"LC_ALL", "C"},
  };
}

std::string ExampleShell::tmp(const std::string& relative) const {
  return scratch_ / ("tmp/" + relative);
}

std::vector<std::string> ExampleShell::replay(const ExampleBlock& block) {
  // Matches /tmp/ only at the start of a command or after a blank, `=`, `(` or a quote, so
  // /var/tmp/ is left alone. The character before it is captured and put back as $1:
  // `--out=/tmp/a` keeps its `=`.
  static const std::regex tmpPath(R"((^|[\s=('"])/tmp/)");
  const std::string tmpRoot = scratch_ / "tmp/";
  // One shell for the block, as in a terminal: `echo $?` sees the status of
  // the command before it, a `cd` holds for the next. A separator after
  // each command's output keeps the outputs apart.
  std::vector<std::string> commands;
  std::string script = "exec 2>&1\n";
  for (const std::string& line : block.lines) {
    // Lines without "$ " are the written output; they are not run.
    if (!line.starts_with("$ ")) continue;
    commands.push_back(line);
    script += std::regex_replace(line.substr(2), tmpPath, "$1" + tmpRoot) + "\n";
    // The printf would overwrite `$?`, so the status is saved first and a subshell exits with it
    // afterwards, which restores it for the next command.
    script += "status_=$?; printf '\\036\\n'; (exit $status_)\n";
  }
  const auto result = testing_support::runProcess({"/bin/bash", "-c", script}, options);
  std::vector<std::string> shown;
  std::size_t at = 0;
  for (const std::string& command : commands) {
    shown.push_back(command);
    // With output "a\n\036\n\036\n" the first command gets "a\n" and the search goes on at 4,
    // where the second finds its separator at once and gets nothing. If a command ends the shell,
    // its separator is missing: it takes all that is left, and the later commands show no output.
    const auto end = result.out.find("\036\n", at);
    const std::string output = result.out.substr(at, end == std::string::npos ? end : end - at);
    for (const std::string& out : linesOf(output)) {
      shown.push_back(replaceAll(out, tmpRoot, "/tmp/"));
    }
    at = end == std::string::npos ? result.out.size() : end + 2;
  }
  return shown;
}

Comparison compare(const std::vector<std::string>& written,
                   const std::vector<std::string>& replayed) {
  std::vector<std::string> expected, actual;
  // Masking precedes the alignment, so the line after a "…" is found even if it holds a pid or a
  // time.
  for (const std::string& line : written) expected.push_back(maskedLine(line));
  for (const std::string& line : replayed) actual.push_back(maskedLine(line));
  // A "…" takes the replayed lines up to the one the written block goes on
  // with; without a match it takes nothing, and the difference shows.
  std::vector<std::string> aligned;
  std::size_t next = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // An ordinary line takes the next replayed line whether or not they are equal; a mismatch is
    // left for the comparison of the texts.
    if (expected[i] != kEllipsis) {
      if (next < actual.size()) aligned.push_back(actual[next++]);
      continue;
    }
    const bool last = i + 1 == expected.size();
    // Written `$ ls`, `…`, `z` against replayed `$ ls`, `a`, `b`, `z`: the "…" starts at `a`,
    // stops at `z` and so takes two lines. It stops at the first line equal to the one that
    // follows it, and a "…" at the end of the block takes everything left.
    std::size_t end = next;
    while (end < actual.size() && (last || actual[end] != expected[i + 1])) ++end;
    if (end == actual.size() && !last) end = next;
    aligned.emplace_back(kEllipsis);
    next = end;
  }
  while (next < actual.size()) aligned.push_back(actual[next++]);
  return {joined(expected), joined(aligned)};
}

std::string differences(const Comparison& comparison) {
  const testing_support::TempDir scratch;
  testing_support::writeFile(scratch / "written", comparison.written);
  testing_support::writeFile(scratch / "now", comparison.replayed);
  const auto diff = testing_support::runProcess({"/usr/bin/diff", "-u", "--label", "as written",
                                                 "--label", "as the tool runs it now",
                                                 scratch / "written", scratch / "now"});
  // diff exits with 1 when the files differ, so its status is no sign of failure; its error output
  // is appended to show why a diff might be missing.
  return diff.out + diff.err;
}

}  // namespace docs_test
