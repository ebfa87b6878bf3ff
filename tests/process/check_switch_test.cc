// --check as a host's bare environment meets it: an MCP client passes
// little more than PATH and HOME to the programs it starts.

#include <string>

#include <gtest/gtest.h>

#include "helper_process.h"

namespace {

struct Checked {
  std::string err;
  int status = -1;
};

// --check with exactly this environment; what it wrote on stderr.
Checked checkWith(const std::string& environment) {
  HelperProcess helper(
      {"/bin/sh", "-c", "exec env -i " + environment + " " DH_BINARY " --check 2>&1 >/dev/null"},
      HelperProcess::Program::given);
  Checked c;
  c.err = helper.readToEnd();
  c.status = helper.wait();
  return c;
}

TEST(CheckSwitch, WithoutADesktopSaysWhatIsMissingOnStderrAndFails) {
  const Checked c = checkWith("PATH=/usr/bin:/bin HOME=/nonexistent");
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("desktop-helper --check: missing: no DISPLAY"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("desktop-helper --check: missing: no session bus"), std::string::npos)
      << c.err;
}

TEST(CheckSwitch, NamesTheDisplayThatDoesNotAnswer) {
  const Checked c = checkWith("PATH=/usr/bin:/bin DISPLAY=:4711");
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("the X display DISPLAY=:4711 does not answer"), std::string::npos) << c.err;
  EXPECT_EQ(c.err.find("no DISPLAY"), std::string::npos) << c.err;
}

}  // namespace
