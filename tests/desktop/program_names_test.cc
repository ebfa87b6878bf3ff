#include "platform/linux/program_names.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/process_tree.h"

namespace {

using Names = std::vector<std::string>;

TEST(ProcessNames, ExecutableArgvZeroAndAnInterpretersScript) {
  struct Case {
    std::string exe;
    Names argv;
    Names names;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/xterm", {"xterm", "-class", "Foo"}, {"xterm"}},
      // A renamed argv[0] adds a name; it never hides the executable.
      {"/usr/bin/sakura", {"scratchpad", "--class=Scratchpad"}, {"sakura", "scratchpad"}},
      {"/usr/bin/xterm (deleted)", {"/usr/bin/xterm"}, {"xterm"}},
      // Alternatives: the link's name and the program it leads to.
      {"/usr/bin/xfce4-terminal",
       {"x-terminal-emulator"},
       {"xfce4-terminal", "x-terminal-emulator"}},
      // A script under its interpreter, as the kernel starts it.
      {"/usr/bin/python3.11",
       {"/usr/bin/python3", "-O", "/usr/share/cinnamon/cinnamon-settings/cinnamon-settings.py",
        "sound"},
       {"python3.11", "python3", "cinnamon-settings.py"}},
      {"/usr/bin/python3.11",
       {"python3", "-m", "autokey.gtk"},
       {"python3.11", "python3", "autokey.gtk"}},
      {"/usr/bin/mono-sgen",
       {"mono", "/usr/lib/keepass2/KeePass.exe"},
       {"mono-sgen", "mono", "KeePass.exe"}},
      // A process that rewrote its arguments into one line.
      {"/usr/bin/foo",
       {"/usr/lib/x11-ssh-askpass --flag"},
       {"foo", "x11-ssh-askpass --flag", "x11-ssh-askpass"}},
      {"/usr/bin/foo", {}, {"foo"}},
  };
  for (const Case& c : cases) EXPECT_EQ(processNames(c.exe, c.argv), c.names) << c.exe;
}

TEST(ExecPrograms, SeesThroughWrappersShellsAndInterpreters) {
  struct Case {
    Names argv;
    Names programs;
  };
  const std::vector<Case> cases = {
      {{"gnome-system-monitor"}, {"gnome-system-monitor"}},
      {{"/usr/bin/xterm", "-e", "top"}, {"xterm"}},
      {{"env", "-u", "DISPLAY", "GDK_BACKEND=x11", "/usr/bin/gnome-system-monitor"},
       {"gnome-system-monitor"}},
      {{"nice", "-n", "10", "setsid", "nohup", "lxtask"}, {"lxtask"}},
      {{"pkexec", "--user", "root", "gparted"}, {"gparted"}},
      {{"sh", "-c", "sleep 1; exec env A=1 'x11-ssh-askpass' && xterm"},
       {"sleep", "x11-ssh-askpass", "xterm"}},
      {{"/bin/bash", "-lc", "cd ~ && FOO=bar seahorse"}, {"cd", "seahorse"}},
      {{"sh", "/opt/tool/run.sh"}, {"run.sh"}},
      {{"python3", "/usr/bin/gnome-tweaks"}, {"gnome-tweaks"}},
      // An interpreter or wrapper by itself names nothing: it would match
      // every script.
      {{"python3"}, {}},
      {{"env"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(execPrograms(c.argv), c.programs) << c.argv[0];
}

TEST(ExecWords, NamesEveryWordAndOptionValueALaunchCouldStart) {
  Names words = execWords({"flatpak", "run", "--command=gnome-system-monitor", "org.example.App"});
  for (const char* expected : {"flatpak", "gnome-system-monitor", "org.example.App"})
    EXPECT_NE(std::find(words.begin(), words.end(), expected), words.end()) << expected;
  words = execWords({"sh", "-c", "true|/usr/lib/ssh/x11-ssh-askpass>/dev/null"});
  EXPECT_NE(std::find(words.begin(), words.end(), "x11-ssh-askpass"), words.end());
}

TEST(ParentInStat, ReadsPastACommandNameWithSpacesAndParentheses) {
  struct Case {
    std::string stat;
    std::optional<int32_t> parent;
  };
  const std::vector<Case> cases = {
      {"1234 (bash) S 1200 1234 1234 0 -1", 1200},
      {"77 (a) b) (c) R 5 77 77", 5},
      {"77 (x y z) S 0 0 0", 0},
      {"77 (bash) S", std::nullopt},
      {"77 (bash) S x1 0", std::nullopt},
      {"77 bash S 5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parentInStat(c.stat), c.parent) << c.stat;
}

TEST(HostProcesses, HoldTheParentAndItsAncestorsButNotInitNorTheHelper) {
  HostProcesses hosts;
  ASSERT_TRUE(hosts.refresh());
  EXPECT_TRUE(hosts.holds(static_cast<int32_t>(getppid())));
  EXPECT_FALSE(hosts.holds(1));
  EXPECT_FALSE(hosts.holds(static_cast<int32_t>(getpid())));
  std::optional<std::map<int32_t, uint64_t>> chain = hostChain(static_cast<int32_t>(getppid()));
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->at(static_cast<int32_t>(getppid())), processStartOfPid(getppid()));
}

// The chain is kept, so what happens to it while the helper runs must not
// leave an ancestor out: here the helper's parent exits and an ancestor
// that reaps orphans becomes its parent. Both stay hosts (the one that left
// is a former host, still running until it is reaped); the helper itself
// and its own children never are. Run in a process tree of its own, whose
// exit status names the first step that went wrong.
TEST(HostProcesses, AReparentedHelperKeepsEveryHost) {
  const pid_t tree = fork();
  ASSERT_GE(tree, 0);
  if (tree == 0) {
    // The reaper: stands for an ancestor such as a session manager.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t reaper = getpid();
    int release[2];
    if (pipe(release) != 0) _exit(20);
    const pid_t parent = fork();
    if (parent == 0) {
      const pid_t helper = fork();
      if (helper == 0) {
        // The only writer: a helper that fails early lets the parent go.
        close(release[0]);
        const pid_t first = getppid();
        HostProcesses hosts;
        if (!hosts.refresh()) _exit(21);
        if (!hosts.holds(first) || !hosts.holds(reaper)) _exit(22);
        if (hosts.holds(getpid())) _exit(23);
        char go = 'x';
        if (write(release[1], &go, 1) != 1) _exit(24);
        while (getppid() == first) usleep(1000);
        if (getppid() != reaper) _exit(25);
        if (!hosts.refresh()) _exit(26);
        if (!hosts.holds(reaper) || !hosts.holds(first)) _exit(27);
        if (hosts.holds(getpid())) _exit(28);
        _exit(0);
      }
      close(release[1]);
      char go = 0;
      if (read(release[0], &go, 1) != 1) _exit(29);
      _exit(0);  // leaves the helper to the reaper
    }
    close(release[0]);
    close(release[1]);
    int status = 0;
    // The parent goes first, then the helper, whose status is the test's.
    for (;;) {
      const pid_t done = waitpid(-1, &status, 0);
      if (done < 0) _exit(30);
      if (done != parent) break;
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 31);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tree, &status, 0), tree);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

// Every byte of a file, however its size is told: a regular file over many
// reads, an empty one, a /proc entry that says it is empty and is not; and
// nothing for what cannot be read.
TEST(ReadWhole, EveryByteOrNothing) {
  const std::string dir = ::testing::TempDir();
  std::string big(3 * 4096 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  struct Case {
    const char* name;
    std::string contents;
  };
  for (const Case& c :
       {Case{"read-whole-big", big}, Case{"read-whole-empty", ""}, Case{"read-whole-one", "x"}}) {
    const std::string path = dir + c.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(c.contents.data(), 1, c.contents.size(), f);
    std::fclose(f);
    EXPECT_EQ(readWhole(path), std::optional(c.contents)) << c.name;
    std::remove(path.c_str());
  }
  const std::optional<std::string> cmdline = readWhole("/proc/self/cmdline");
  ASSERT_TRUE(cmdline);
  EXPECT_NE(cmdline->find("x11_tests"), std::string::npos);
  EXPECT_EQ(cmdline->back(), '\0');
  EXPECT_FALSE(readWhole(dir + "read-whole-missing"));
  EXPECT_FALSE(readWhole("/proc"));  // a directory
}

TEST(ProgramNamesOfPid, NameThisProcessAndNothingForAMissingOne) {
  std::optional<Names> own = programNamesOfPid(static_cast<int32_t>(getpid()));
  ASSERT_TRUE(own);
  EXPECT_NE(std::find(own->begin(), own->end(), "x11_tests"), own->end());
  EXPECT_FALSE(programNamesOfPid(0));
  EXPECT_FALSE(programNamesOfPid(-5));
}

}  // namespace
