#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host_test {

// The system log holds exactly one report of the argument conversion's
// failure for the argument as `shownAs` gives it: the byte behind the unit
// without a UTF-8 form shows escaped, as \xHH, and the report goes on to its
// user info and call stack. Use it under ASSERT_NO_FATAL_FAILURE.
inline void expectConversionReport(const std::vector<std::string>& texts,
                                   const std::string& shownAs) {
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(
      texts[0].starts_with("hostMain caught an exception:\n"
                           "name       : WbInternalInconsistencyException\n"
                           "reason     : could not instantiate UTF-8 for " +
                           shownAs +
                           "\n"
                           "user info  : {"))
      << texts[0];
  EXPECT_NE(texts[0].find("\ncall stack : ("), std::string::npos) << texts[0];
}

}  // namespace host_test
