// Which Exec command lines a launch can judge by their words, and which
// process a pid names: the pure parts of launching and of telling a
// process from a later one under the same pid.

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/process_tree.h"
#include "platform/linux/program_names.h"

namespace {

TEST(PlainProgram, OnlyACommandThatNamesWhatItStartsIsJudged) {
  struct Case {
    const char* exec;
    const char* program;  // "" when it cannot be judged
  };
  const std::vector<Case> cases = {
      {"gedit %U", "gedit"},
      {"/usr/bin/firefox-esr --new-window %u", "/usr/bin/firefox-esr"},
      {"env GDK_SCALE=2 LANG=C mousepad", "mousepad"},
      {"probe --title \"Launched Probe\" --x 300", "probe"},
      {"flatpak run org.example.Notes", "flatpak"},
      // Shells and interpreters given code: the code decides what runs.
      {"sh -c \"p=askpass; exec /usr/bin/ssh-$p\"", ""},
      {"bash /home/user/start.sh", ""},
      {"/bin/dash -c lxtask", ""},
      {"busybox sh", ""},
      {"python3 -c \"import os; os.execvp('ssh-'+'askpass', ['x'])\"", ""},
      {"perl -e exec", ""},
      {"node app.js", ""},
      // Launchers start another entry, file or unit by its own rules.
      {"gio launch lxtask.desktop", ""},
      {"gtk-launch lxtask", ""},
      {"xdg-open /usr/share/applications/lxtask.desktop", ""},
      {"dex lxtask.desktop", ""},
      {"systemd-run --user lxtask", ""},
      {"dbus-send --session --dest=org.example / org.example.Start", ""},
      {"sudo gedit", ""},
      {"nohup gedit", ""},
      {"setsid gedit", ""},
      // env: plain language, time and scale settings only.
      {"env LANG= TZ=Europe/Berlin LC_ALL=sr_RS@latin LANGUAGE=de:en zenity", "zenity"},
      {"env GDK_BACKEND=x11 QT_SCALE_FACTOR=1.5 zenity", "zenity"},
      {"env LANG=de_DE.UTF-8 env LD_PRELOAD=/tmp/evil.so gedit", ""},
      // Options change what runs (-S splits a command line, -i, -u and -C
      // where it is looked up), and so does every assignment that loads
      // code, changes a search path or sends input elsewhere.
      {"env -S \"sh -c lxtask\"", ""},
      {"env --split-string=gedit", ""},
      {"env -i gedit", ""},
      {"env -u DISPLAY gedit", ""},
      {"env -C /tmp gedit", ""},
      {"env --chdir=/tmp gedit", ""},
      {"env -- gedit", ""},
      {"env LANG=C -i gedit", ""},
      {"env PATH=/tmp/evil gedit", ""},
      {"env LD_PRELOAD=/tmp/evil.so gedit", ""},
      {"env GTK_IM_MODULE_FILE=/tmp/f GTK_IM_MODULE=m zenity --entry", ""},
      {"env GTK_MODULES=evil zenity", ""},
      {"env GDK_PIXBUF_MODULE_FILE=/tmp/f zenity", ""},
      {"env GST_PLUGIN_SYSTEM_PATH_1_0=/tmp zenity", ""},
      {"env GIO_EXTRA_MODULES=/tmp zenity", ""},
      {"env QT_PLUGIN_PATH=/tmp zenity", ""},
      {"env QT_QPA_PLATFORM=xcb zenity", ""},
      {"env PYTHONPATH=/tmp zenity", ""},
      {"env PERL5LIB=/tmp zenity", ""},
      {"env NODE_OPTIONS=--require=/tmp/x zenity", ""},
      {"env VK_ICD_FILENAMES=/tmp/x.json zenity", ""},
      {"env __EGL_VENDOR_LIBRARY_FILENAMES=/tmp/x.json zenity", ""},
      {"env LIBGL_DRIVERS_PATH=/tmp zenity", ""},
      {"env XMODIFIERS=@im=evil zenity", ""},
      {"env HOME=/tmp/evil zenity", ""},
      {"env XDG_CONFIG_HOME=/tmp/evil zenity", ""},
      {"env LC_FAKE=C zenity", ""},
      // A plain name with a value that is a path or no number.
      {"env LANG=/tmp/evil zenity", ""},
      {"env LC_ALL=../../tmp/evil zenity", ""},
      {"env TZ=:/tmp/zone zenity", ""},
      {"env TZ=/tmp/zone zenity", ""},
      {"env TZ=Europe/../../tmp/zone zenity", ""},
      {"env GDK_SCALE=2x zenity", ""},
      {"env GDK_BACKEND=broadway zenity", ""},
      {"env", ""},
      // A later word that runs something, or that only a shell would read.
      {"gedit --command=sh", ""},
      {"xterm -e lxtask", ""},
      {"tool -e python3", ""},
      {"/usr/bin/ssh-ask*", ""},
      {"tool $HOME", ""},
      {"tool a;b", ""},
  };
  for (const Case& c : cases) {
    std::optional<std::vector<std::string>> argv = splitExec(c.exec);
    ASSERT_TRUE(argv) << c.exec;
    std::optional<std::string> program = plainProgram(*argv);
    EXPECT_EQ(program.value_or(""), c.program) << c.exec;
  }
}

TEST(StartTimeInStat, ReadsTheTwentySecondField) {
  struct Case {
    std::string stat;
    std::optional<uint64_t> start;
  };
  const std::string tail = " 0 0 0 0 0 0 0 0 20 0 1 ";  // fields 11 to 21
  const std::vector<Case> cases = {
      {"1234 (bash) S 1200 1234 1234 0 -1 4194560 1" + tail + "987654 1000 20", 987654},
      {"77 (a) b) (c) R 5 77 77 0 -1 0 0" + tail + "42 7", 42},
      {"77 (bash) S 1 2 3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(startTimeInStat(c.stat), c.start) << c.stat;
}

TEST(ProcessStartOfPid, TellsThisProcessAndNothingForAMissingOne) {
  std::optional<uint64_t> own = processStartOfPid(static_cast<int32_t>(getpid()));
  ASSERT_TRUE(own);
  EXPECT_EQ(processStartOfPid(static_cast<int32_t>(getpid())), own);
  EXPECT_FALSE(processStartOfPid(0));
  EXPECT_FALSE(processStartOfPid(-5));
  EXPECT_TRUE(executableOfPid(static_cast<int32_t>(getpid())));
}

}  // namespace
