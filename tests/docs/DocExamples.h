#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace docs_test {

// One worked example as a document shows it: "$ command" lines, each
// followed by what it printed. A line that is only "…" stands for any
// number of lines the document leaves out.
struct ExampleBlock {
  int line = 0;  // where the block begins in its document, from 1
  std::vector<std::string> lines;
};

// The README's indented code blocks that begin with a "$ " line.
std::vector<ExampleBlock> readmeExamples(const std::string& markdown);

// The manual page's .EX/.EE blocks of its EXAMPLES section that begin with
// a "$ " line, with roff's escapes turned into the characters they print.
std::vector<ExampleBlock> manualExamples(const std::string& roff);

// A scratch machine for the examples: every /tmp path the commands name
// lives in a temporary directory instead, the working directory holds the
// source tree's examples/ and this build as build/, and home, preferences,
// system log and session bus are private. Standard error goes where
// standard output goes, in the order written, as on a terminal.
class ExampleShell {
 public:
  ExampleShell();
  // Runs the block's commands in order and answers the block as the
  // document would show it now: the same commands, their output now.
  std::vector<std::string> replay(const ExampleBlock& block);
  // Where /tmp/<relative> of the examples is.
  std::string tmp(const std::string& relative) const;

  testing_support::ProcessOptions options;

 private:
  testing_support::TempDir scratch_;
};

// The block as written and as replayed, both with what varies from run to
// run masked (pids, time stamps, the account's name), and the replayed
// lines that a "…" of the written block stands for replaced by it; equal
// texts mean the document is right.
struct Comparison {
  std::string written;
  std::string replayed;
};
Comparison compare(const std::vector<std::string>& written,
                   const std::vector<std::string>& replayed);

// A unified diff from the written block to the replayed one.
std::string differences(const Comparison& comparison);

}  // namespace docs_test
