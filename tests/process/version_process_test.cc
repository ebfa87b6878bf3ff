// --version as a packager or a user runs it: one line, status 0, nothing
// read from input, whatever else is on the command line.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper_process.h"

namespace {

TEST(VersionSwitch, PrintsOneLineAndExitsWithoutReadingInput) {
  const std::vector<std::vector<std::string>> argumentLists = {
      {"--version"},
      {"--ignored", "--version"},
      // It wins over the self-test, so a packager's check never runs it.
      {"--self-test", "--version"},
  };
  for (const auto& args : argumentLists) {
    SCOPED_TRACE(args.front());
    // Input stays open: a helper that served instead would answer nothing
    // and not exit.
    HelperProcess helper(args);
    const std::string out = helper.readToEnd();
    // From a checkout the commit's UTC time and hash follow the release.
    EXPECT_TRUE(std::regex_match(
        out, std::regex("desktop-helper [0-9]+\\.[0-9]+\\.[0-9]+(\\+g[0-9]{14}\\.[0-9a-f]{10,})?\n")))
        << out;
    EXPECT_EQ(helper.wait(), 0);
  }
}

TEST(VersionSwitch, CountsOnlyAsAWholeArgument) {
  for (const char* near : {"--version=1", "--VERSION", "-version"}) {
    SCOPED_TRACE(near);
    HelperProcess helper({near});
    helper.send("{\"id\":1,\"op\":\"cancel\"}\n");
    EXPECT_EQ(helper.readLine().value_or(""), R"({"id":1,"result":{"cancelled":true}})");
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
  }
}

}  // namespace
