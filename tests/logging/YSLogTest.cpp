#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/WbCollections.h"
#include "base/WbString.h"
#include "logging/YSLog.h"
#include "logging/YSLogSeams.h"
#include "support/SyslogSink.h"

namespace logging_test {
namespace {
using testing_support::SyslogSink;
using Texts = std::vector<std::string>;

class LogBridge : public testing::Test {
 protected:
  SyslogSink sink;
  YSScopedLogSeams seams;
};

TEST_F(LogBridge, LibraryFailureLineAtNoticeUnderYSLog) {
  YSL_LogNS("unable to load Corvane DLL due to Win32 error %lu", 4294967295ul);
  const auto datagrams = sink.take();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0].substr(0, 4), "<13>");
  EXPECT_NE(datagrams[0].find(" YSLog[" + std::to_string(getpid()) + "]: "), std::string::npos);
  EXPECT_EQ(SyslogSink::textOf(datagrams[0]),
            "unable to load Corvane DLL due to Win32 error 4294967295");
}

// The text is only ever the argument of "%s", never a format itself.
TEST_F(LogBridge, PercentSignsArriveUnchanged) {
  YSL_LogNS("%@", WbString("100% sure: %s %n %@"));
  YSL_LogFormat("%s", "50% of %d");
  YSL_LogUTF8("raw %s%n");
  EXPECT_EQ(sink.takeTexts(), (Texts{"100% sure: %s %n %@", "50% of %d", "raw %s%n"}));
}

// Three bytes per UTF-16 unit is the bound, and text made only of
// three-byte characters fills it exactly.
TEST_F(LogBridge, NonASCIIIsWrittenAsUTF8) {
  const WbString snowmen("\xe2\x98\x83\xe2\x98\x83\xe2\x98\x83");
  YSL_LogNS("%@", snowmen);
  YSL_LogNS(
      "gr\xc3\xbc\xc3\x9f"
      "e %@",
      WbString("\xf0\x9d\x84\x9e"));
  YSL_LogFormat("%s caught a native exception: %s", "mainNative", "caf\xc3\xa9");
  EXPECT_EQ(sink.takeTexts(), (Texts{"\xe2\x98\x83\xe2\x98\x83\xe2\x98\x83",
                                     "gr\xc3\xbc\xc3\x9f"
                                     "e \xf0\x9d\x84\x9e",
                                     "mainNative caught a native exception: caf\xc3\xa9"}));
}

struct RaisingFormat {
  const char* name;
  void (*log)();
};

void PrintTo(const RaisingFormat& c, std::ostream* out) { *out << c.name; }

class LogBridgeRaising : public LogBridge, public testing::WithParamInterface<RaisingFormat> {};

TEST_P(LogBridgeRaising, WritesTheFailureLineInstead) {
  GetParam().log();
  EXPECT_EQ(sink.takeTexts(), Texts{"YSL_LogNS failed"});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LogBridgeRaising,
    testing::Values(RaisingFormat{"MissingArgument", [] { YSL_LogNS("%@ and %@", WbString("x")); }},
                    RaisingFormat{"WrongKind", [] { YSL_LogNS("code %s", 5); }},
                    RaisingFormat{"ObjectForInteger", [] { YSL_LogNS("%lu", WbString("x")); }},
                    RaisingFormat{"UnknownDirective", [] { YSL_LogNS("%k"); }}),
    [](const testing::TestParamInfo<RaisingFormat>& info) { return info.param.name; });

TEST_F(LogBridge, FailedAllocationIsAnAssertionThatEndsInTheFailureLine) {
  std::vector<std::size_t> requested;
  seams->allocate = [&](std::size_t size) -> void* {
    requested.push_back(size);
    return nullptr;
  };
  YSL_LogNS("%@", WbString("abcd"));
  EXPECT_EQ(requested, std::vector<std::size_t>{13}) << "three bytes a unit and the NUL";
  EXPECT_EQ(sink.takeTexts(), Texts{"YSL_LogNS failed"});

  YSL_LogFormat("%s", "not written without a buffer");
  EXPECT_TRUE(sink.take().empty());
}

TEST_F(LogBridge, EmptyTexts) {
  YSL_LogNS("");
  EXPECT_EQ(sink.takeTexts(), Texts{""}) << "YSL_LogNS writes an empty text";
  YSL_LogFormat("%s", "");
  YSL_LogString(WbString());
  EXPECT_TRUE(sink.take().empty()) << "an empty core string writes nothing";
}

// The conversion stops before the first unit that has no UTF-8 form.
// A report keeps going past a unit without a UTF-8 form (it shows as the
// byte behind it, escaped); the plain string entry converts without
// substitution, so it stops there and writes nothing when nothing was
// converted.
TEST_F(LogBridge, ReportsGoOnPastALoneSurrogate) {
  YSL_LogNS("kept %@", WbString(std::u16string(u"ok\xDC80lost")));
  YSL_LogString(WbString(std::u16string(u"\xDC80lost")));
  EXPECT_EQ(sink.takeTexts(), Texts{"kept ok\\x80lost"});
}
}  // namespace
}  // namespace logging_test
