/*
 * Tests the jrn_ functions by their two outlets: the datagrams that reach a SyslogSink and the
 * text that lands on standard error. A delivered message must leave standard error empty unless
 * that is a terminal; one that cannot be delivered must return -1 and appear there instead. The
 * sink is set up before a client is opened, and the capture before the message is logged, so that
 * both see the whole exchange.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "journal/jrn.h"
#include "support/CorvaneFixtures.h"
#include "support/StderrCapture.h"
#include "support/SyslogSink.h"
#include "support/Watchdog.h"

namespace journal_test {
namespace {
using testing_support::ScopedEnvironment;
using testing_support::StderrCapture;
using testing_support::SyslogSink;

// "Mmm dd hh:mm:ss ": the month by its English name, the day padded with a
// space.
bool isClassicTimestamp(std::string_view text) {
  // The names stand end to end, so a match counts only at a multiple of three: "Feb" is found at
  // 3, while "anF" is found at 1 and refused.
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // Comes first because the checks below index up to 15.
  if (text.size() != 16) return false;
  const std::string_view month = text.substr(0, 3);
  const std::size_t at = kMonths.find(month);
  if (at == std::string_view::npos || at % 3 != 0) return false;
  auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // Position 4 is a blank or 1 to 3, so " 5" passes as a day and "05" does not. Apart from the
  // month, this is a check of form: the numbers are not held to the ranges of a calendar or clock.
  return text[3] == ' ' && (text[4] == ' ' || (text[4] >= '1' && text[4] <= '3')) && digit(5) &&
         text[6] == ' ' && digit(7) && digit(8) && text[9] == ':' && digit(10) && digit(11) &&
         text[12] == ':' && digit(13) && digit(14) && text[15] == ' ';
}

// Goes through the whole life of a client for one message, so consecutive calls share no client.
// The text is passed as the argument of "%s", so a percent sign in it is not read as a directive.
void logOnce(const char* ident, const char* facility, int level, const char* text) {
  jrn_client_t client = jrn_open(ident, facility, 0);
  jrn_msg_t message = jrn_new(JRN_TYPE_MSG);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(message, nullptr);
  jrn_log(client, message, level, "%s", text);
  jrn_free(message);
  jrn_close(client);
}

TEST(Journal, OneClassicDatagramPerMessage) {
  SyslogSink sink;
  StderrCapture err;
  logOnce(nullptr, "YSLog", JRN_LEVEL_NOTICE, "first");
  logOnce(nullptr, "YSLog", JRN_LEVEL_NOTICE, "second line\nwith a break");
  const auto datagrams = sink.take();
  ASSERT_EQ(datagrams.size(), 2u);
  const std::string& first = datagrams[0];
  const std::string tail = "YSLog[" + std::to_string(getpid()) + "]: first";
  // The size is checked exactly, which rules out a line feed or null byte after the text: 4 for
  // "<13>", 16 for the timestamp with its blank, then the tail.
  ASSERT_EQ(first.size(), 4 + 16 + tail.size()) << first;
  // Syslog priority is facility times 8 plus level: user is 1 and notice is 5, which gives 13.
  EXPECT_EQ(first.substr(0, 4), "<13>");
  EXPECT_TRUE(isClassicTimestamp(std::string_view(first).substr(4, 16))) << first;
  EXPECT_EQ(first.substr(20), tail);
  EXPECT_EQ(SyslogSink::textOf(datagrams[1]), "second line\nwith a break");
  EXPECT_EQ(err.text(), "") << "a reachable log is not mirrored to a non-terminal";
}

TEST(Journal, PriorityIsUserFacilityAndLevel) {
  SyslogSink sink;
  logOnce(nullptr, "YSLog", JRN_LEVEL_ERR, "e");
  logOnce(nullptr, "YSLog", JRN_LEVEL_DEBUG, "d");
  logOnce(nullptr, "YSLog", 42, "clamped");
  const auto datagrams = sink.take();
  ASSERT_EQ(datagrams.size(), 3u);
  // With the user facility, 8 + 3 for an error gives 11 and 8 + 7 for debug gives 15. Level 42 is
  // cut to 7, the highest there is, and so gives 15 as well.
  EXPECT_EQ(datagrams[0].substr(0, 4), "<11>");
  EXPECT_EQ(datagrams[1].substr(0, 4), "<15>");
  EXPECT_EQ(datagrams[2].substr(0, 4), "<15>");
}

TEST(Journal, IdentNamesTheSenderBeforeTheFacility) {
  SyslogSink sink;
  logOnce("storelift-test", "YSLog", JRN_LEVEL_NOTICE, "hello");
  const auto datagrams = sink.take();
  ASSERT_EQ(datagrams.size(), 1u);
  // The blank before the ident is the one that ends the timestamp, so nothing, not even the
  // facility, may stand between them.
  EXPECT_NE(datagrams[0].find(" storelift-test[" + std::to_string(getpid()) + "]: hello"),
            std::string::npos)
      << datagrams[0];
}

TEST(Journal, UnreachableSocketGoesToStandardError) {
  SyslogSink sink;
  // Points the journal at a path beside the sink's own, where nothing listens. The sink stays up,
  // and its empty take() at the end shows that the message did not reach it after all.
  const ScopedEnvironment unreachable{{"JRN_SOCKET", sink.path() + ".absent"}};
  StderrCapture err;
  jrn_client_t client = jrn_open(nullptr, "YSLog", 0);
  jrn_msg_t message = jrn_new(JRN_TYPE_MSG);
  EXPECT_EQ(jrn_log(client, message, JRN_LEVEL_NOTICE, "%s", "nobody listens"), -1);
  jrn_free(message);
  jrn_close(client);
  EXPECT_EQ(err.text(), "YSLog: nobody listens\n");
  EXPECT_TRUE(sink.take().empty());
}

// A log reader that has stalled is not waited for: the message goes to
// standard error, and the log gets the next one once it reads again.
TEST(Journal, FullQueueIsNotWaitedOnAndGoesToStandardError) {
  SyslogSink sink;
  sink.fill();
  {
    StderrCapture err;
    // Nothing empties the sink until take() below, so a journal that waited for room would hang
    // here; the watchdog is meant for that case.
    const testing_support::Watchdog watchdog(60);
    jrn_client_t client = jrn_open(nullptr, "YSLog", 0);
    jrn_msg_t message = jrn_new(JRN_TYPE_MSG);
    EXPECT_EQ(jrn_log(client, message, JRN_LEVEL_NOTICE, "%s", "nobody reads"), -1);
    jrn_free(message);
    jrn_close(client);
    EXPECT_EQ(err.text(), "YSLog: nobody reads\n");
  }
  // Shows that the queue really held something, and empties it, which makes room for the next
  // message.
  EXPECT_FALSE(sink.take().empty());
  StderrCapture err;
  logOnce(nullptr, "YSLog", JRN_LEVEL_NOTICE, "read again");
  // Exactly one text: "nobody reads" went to standard error and must not turn up in the log later.
  EXPECT_EQ(sink.takeTexts(), std::vector<std::string>{"read again"});
  EXPECT_EQ(err.text(), "");
}

TEST(Journal, MissingClientStillShowsTheText) {
  StderrCapture err;
  // Without a client there is no name to put in front, so the line is the bare text. The null
  // message must be accepted as well.
  EXPECT_EQ(jrn_log(nullptr, nullptr, JRN_LEVEL_NOTICE, "%s", "no client"), -1);
  EXPECT_EQ(err.text(), "no client\n");
}

// Someone watching the terminal sees the message even when the log has it.
TEST(Journal, TerminalOnStandardErrorGetsACopy) {
  SyslogSink sink;
  // A pseudo-terminal plays the user's terminal: the journal writes to one end and the test reads
  // the other. O_NOCTTY keeps it from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 && (errno == ENOENT || errno == ENODEV)) GTEST_SKIP() << "no terminals here";
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  const int savedStderr = dup(STDERR_FILENO);
  // Descriptor 2 itself is replaced, and put back as soon as the message is logged, so that later
  // output of the test goes to its usual place.
  dup2(terminal, STDERR_FILENO);
  logOnce(nullptr, "YSLog", JRN_LEVEL_NOTICE, "seen twice");
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  close(terminal);

  char buffer[256] = {};
  // logOnce has returned by now, so its line is already waiting in the terminal's buffer.
  const ssize_t size = read(master, buffer, sizeof buffer - 1);
  close(master);
  ASSERT_GT(size, 0);
  // The terminal turns the line feed into CR LF.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(size)), "YSLog: seen twice\r\n");
  EXPECT_EQ(sink.take().size(), 1u);
}
}  // namespace
}  // namespace journal_test
