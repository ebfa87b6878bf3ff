#include "platform/linux/program_names.h"

#include <algorithm>
#include <string_view>

namespace {

bool oneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Programs that only start the program after them.
bool isWrapper(const std::string& name) {
  return oneOf(name, {"env", "exec", "nohup", "setsid", "nice", "ionice", "pkexec", "command",
                      "stdbuf", "dbus-launch", "dbus-run-session"});
}

bool isShell(const std::string& name) {
  return oneOf(name, {"sh", "bash", "dash", "zsh", "ksh", "mksh", "fish", "busybox"});
}

// Wrapper options that take the next word as their value.
bool takesValue(const std::string& option) {
  return oneOf(option, {"-u", "--unset", "-C", "--chdir", "-n", "--adjustment", "--user", "-c",
                        "-p", "-t", "-i", "-o", "-e"});
}

bool isAssignment(const std::string& word) {
  size_t eq = word.find('=');
  return eq != std::string::npos && eq > 0 && word[0] != '-';
}

void add(std::vector<std::string>& names, const std::string& name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

// The words of a shell script, quotes dropped, split at blanks and at the
// operators that separate commands. Each inner vector is one command.
std::vector<std::vector<std::string>> shellCommands(const std::string& script) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  auto endWord = [&] {
    if (!word.empty()) commands.back().push_back(word);
    word.clear();
  };
  for (char ch : script) {
    if (ch == '\'' || ch == '"' || ch == '\\') continue;
    if (std::string_view(";&|()`\n{}!").find(ch) != std::string_view::npos) {
      endWord();
      if (!commands.back().empty()) commands.emplace_back();
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '<' || ch == '>') {
      endWord();
      continue;
    }
    word.push_back(ch);
  }
  endWord();
  if (commands.back().empty()) commands.pop_back();
  return commands;
}

// The first word at or after `i` that is not an option (and not the value
// of one that takes a value).
size_t firstOperand(const std::vector<std::string>& argv, size_t i, bool assignments) {
  while (i < argv.size()) {
    const std::string& w = argv[i];
    if (w == "--") return i + 1;
    if (!w.empty() && w[0] == '-') {
      i += takesValue(w) ? 2 : 1;
    } else if (assignments && isAssignment(w)) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

void programsOf(const std::vector<std::string>& argv, size_t i, int depth,
                std::vector<std::string>& out) {
  if (depth > 8) return;
  while (i < argv.size()) {
    // Leading assignments of a shell command, and of env.
    if (isAssignment(argv[i])) {
      ++i;
      continue;
    }
    const std::string name = baseName(argv[i]);
    if (isWrapper(name)) {
      i = firstOperand(argv, i + 1, true);
      continue;
    }
    if (isShell(name)) {
      // "sh -c SCRIPT": every command the script runs; "sh FILE": the file.
      for (size_t k = i + 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        if (w.size() > 1 && w[0] == '-' && w[1] != '-' && w.find('c') != std::string::npos) {
          if (k + 1 < argv.size())
            for (const std::vector<std::string>& command : shellCommands(argv[k + 1]))
              programsOf(command, 0, depth + 1, out);
          return;
        }
        if (w.empty() || w[0] != '-') {
          add(out, baseName(w));
          return;
        }
      }
      return;
    }
    if (isInterpreter(name)) {
      for (size_t k = i + 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        if (w == "-m" && k + 1 < argv.size()) {
          add(out, argv[k + 1]);
          return;
        }
        if (w.empty() || w[0] != '-') {
          add(out, baseName(w));
          return;
        }
      }
      return;
    }
    add(out, name);
    return;
  }
}

}  // namespace

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isInterpreter(const std::string& name) {
  if (isShell(name)) return true;
  for (std::string_view prefix : {"python", "perl", "ruby", "lua", "php", "tclsh", "wish"}) {
    if (!name.starts_with(prefix)) continue;
    // python3, python3.11, perl5.36: a version may follow, nothing else.
    std::string_view rest = std::string_view(name).substr(prefix.size());
    if (rest.find_first_not_of("0123456789.") == std::string_view::npos) return true;
  }
  return oneOf(name, {"node", "nodejs", "gjs", "gjs-console", "java", "mono", "electron", "pypy3",
                      "guile", "Rscript", "osascript"});
}

std::vector<std::string> processNames(const std::string& exe,
                                      const std::vector<std::string>& argv) {
  std::vector<std::string> names;
  std::string program = exe;
  const std::string deleted = " (deleted)";
  if (program.ends_with(deleted)) program.resize(program.size() - deleted.size());
  add(names, baseName(program));
  if (!argv.empty()) {
    add(names, baseName(argv[0]));
    // A process that rewrote its arguments into one line ("name --flags").
    add(names, baseName(argv[0].substr(0, argv[0].find(' '))));
  }
  // An interpreter's script: the process runs as executable + argv[1..].
  std::vector<std::string> asRun{program};
  if (argv.size() > 1) asRun.insert(asRun.end(), argv.begin() + 1, argv.end());
  std::vector<std::string> script;
  if (isInterpreter(baseName(program)))
    programsOf(asRun, 0, 0, script);
  else if (!argv.empty() && isInterpreter(baseName(argv[0])))
    programsOf(argv, 0, 0, script);
  for (const std::string& s : script) add(names, s);
  return names;
}

std::vector<std::string> execPrograms(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  programsOf(argv, 0, 0, out);
  return out;
}

std::vector<std::string> execWords(const std::vector<std::string>& argv) {
  std::vector<std::string> out = execPrograms(argv);
  for (const std::string& arg : argv) {
    for (const std::vector<std::string>& command : shellCommands(arg)) {
      for (const std::string& word : command) {
        add(out, baseName(word));
        size_t eq = word.find('=');
        if (eq != std::string::npos) add(out, baseName(word.substr(eq + 1)));
      }
    }
  }
  return out;
}

namespace {

// Programs that start another program or application they are told of,
// beyond the wrappers: desktop launchers, service managers, message
// senders (a bus can start anything), privilege and sandbox wrappers,
// and those that run a command line they are given.
bool isLauncher(const std::string& name) {
  // clang-format off
  return oneOf(name, {"gio", "gtk-launch", "gtk4-launch", "xdg-open", "dex", "exo-open",
                      "kioclient", "kioclient5", "kioclient6", "kde-open", "kde-open5",
                      "gnome-open", "gvfs-open", "mimeopen", "see", "run-mailcap", "sensible-browser",
                      "x-www-browser", "www-browser", "systemd-run", "systemctl", "dbus-send",
                      "gdbus", "busctl", "qdbus", "dbus-update-activation-environment", "sudo",
                      "doas", "su", "runuser", "sg", "newgrp", "chroot", "unshare", "nsenter",
                      "bwrap", "firejail", "flatpak-spawn", "snap", "xargs", "timeout", "time",
                      "watch", "chrt", "taskset", "flock", "script", "unbuffer", "expect",
                      "parallel", "at", "batch", "eval", "strace", "ltrace", "gdb", "valgrind",
                      "xdg-su", "gksu", "gksudo", "kdesu", "kdesudo", "beesu", "x-terminal-emulator",
                      "xterm", "uxterm", "gnome-terminal", "konsole", "xfce4-terminal",
                      "lxterminal", "mate-terminal", "terminator", "tilix", "urxvt", "rxvt",
                      "kitty", "alacritty", "st", "sakura", "qterminal", "wezterm"});
  // clang-format on
}

// Characters a shell would expand or treat as syntax: a word holding one
// was written for a shell, and only a shell makes sense of it.
bool shellSyntax(const std::string& word) {
  return word.find_first_of("*?[]{}$`;|&<>()~!\\\n") != std::string::npos;
}

// What a value may look like for an assignment to count as harmless.
enum class Value {
  locale,    // "de_DE.UTF-8", "sr_RS@latin", a list of them for LANGUAGE: never a path
  timeZone,  // "UTC", "Europe/Berlin", "CET-1CEST": a zone name, never a file elsewhere
  number,    // "2", "1.5": a scale
  backend,   // a display protocol built into the toolkit
};

bool onlyOf(std::string_view value, std::string_view allowed) {
  return !value.empty() && value.find_first_not_of(allowed) == std::string_view::npos;
}

bool plainValue(Value kind, std::string_view value) {
  // An empty locale or zone is the default one.
  if (value.empty()) return kind == Value::locale || kind == Value::timeZone;
  constexpr std::string_view kWord =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  switch (kind) {
    case Value::locale:
      // A locale name with a slash is a directory to load it from.
      return onlyOf(value, std::string(kWord) + ".@:-");
    case Value::timeZone:
      // ":/path", "/path" or "../" would read a zone file from anywhere.
      return onlyOf(value, std::string(kWord) + ".,:+-/") && value.find("..") == value.npos &&
             !value.starts_with("/") && !value.starts_with(":/");
    case Value::number:
      return onlyOf(value, "0123456789.");
    case Value::backend:
      return value == "x11" || value == "wayland";
  }
  return false;
}

// An assignment that only sets language, time or scale: a plain name from
// a short list, with a plain value. Anything else may load code nobody
// judged into the program (LD_*, GTK_MODULES, GTK_IM_MODULE_FILE,
// GIO_EXTRA_MODULES, QT_PLUGIN_PATH, PYTHON*, ...), change where it is
// looked up, or send its input elsewhere (XMODIFIERS names an input method
// server, HOME and XDG_* the configuration that names modules), and new
// ones of those keep coming: only names known to do none of it pass.
bool harmlessAssignment(const std::string& word) {
  struct Plain {
    std::string_view name;
    Value value;
  };
  static constexpr Plain kPlain[] = {
      {"LANG", Value::locale},
      {"LANGUAGE", Value::locale},
      {"LC_ALL", Value::locale},
      {"LC_CTYPE", Value::locale},
      {"LC_NUMERIC", Value::locale},
      {"LC_TIME", Value::locale},
      {"LC_COLLATE", Value::locale},
      {"LC_MONETARY", Value::locale},
      {"LC_MESSAGES", Value::locale},
      {"LC_PAPER", Value::locale},
      {"LC_NAME", Value::locale},
      {"LC_ADDRESS", Value::locale},
      {"LC_TELEPHONE", Value::locale},
      {"LC_MEASUREMENT", Value::locale},
      {"LC_IDENTIFICATION", Value::locale},
      {"TZ", Value::timeZone},
      {"GDK_SCALE", Value::number},
      {"GDK_DPI_SCALE", Value::number},
      {"QT_SCALE_FACTOR", Value::number},
      {"QT_AUTO_SCREEN_SCALE_FACTOR", Value::number},
      {"QT_ENABLE_HIGHDPI_SCALING", Value::number},
      {"GDK_BACKEND", Value::backend},
  };
  const size_t eq = word.find('=');
  const std::string_view name = std::string_view(word).substr(0, eq);
  for (const Plain& plain : kPlain)
    if (plain.name == name) return plainValue(plain.value, std::string_view(word).substr(eq + 1));
  return false;
}

}  // namespace

bool runsOtherPrograms(const std::string& name) {
  return isShell(name) || isInterpreter(name) || isWrapper(name) || isLauncher(name);
}

std::optional<std::string> plainProgram(const std::vector<std::string>& argv) {
  size_t i = 0;
  if (i < argv.size() && baseName(argv[i]) == "env") {
    // Assignments only: env's options change what runs (-S splits a
    // command line, -i and -u the environment it is looked up in).
    for (++i; i < argv.size() && isAssignment(argv[i]); ++i)
      if (!harmlessAssignment(argv[i])) return std::nullopt;
  }
  if (i >= argv.size() || argv[i].starts_with("-")) return std::nullopt;
  const std::string& program = argv[i];
  for (size_t k = i; k < argv.size(); ++k) {
    if (shellSyntax(argv[k])) return std::nullopt;
    // "--command=sh", "-e python3": a value names a program as well.
    const std::string& word = argv[k];
    const size_t eq = word.find('=');
    if (runsOtherPrograms(baseName(word)) ||
        (eq != std::string::npos && runsOtherPrograms(baseName(word.substr(eq + 1)))))
      return std::nullopt;
  }
  return program;
}
