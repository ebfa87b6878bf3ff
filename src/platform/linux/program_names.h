#pragma once

// The names a program goes by, read from what runs it: an executable's
// path, a process's argument list, a desktop entry's Exec line. On X11 a
// window may call itself anything; the program behind it is harder to fake.

#include <optional>
#include <string>
#include <vector>

// The last path component: "/usr/bin/xterm" -> "xterm".
std::string baseName(const std::string& path);

// Programs that run a script named in their arguments (python3, sh, perl,
// ...): their own name says nothing about what runs.
bool isInterpreter(const std::string& name);

// The names of a running process: its executable's base name (without the
// " (deleted)" mark of a replaced file), argv[0]'s, and for an interpreter
// the script's (or "-m" module's).
std::vector<std::string> processNames(const std::string& exe, const std::vector<std::string>& argv);

// The program an Exec command line starts, seen through launch wrappers
// (env, nohup, setsid, nice, pkexec, exec), shell scripts ("sh -c ...",
// every command of it) and interpreters (their script). Interpreters and
// wrappers themselves are never named: they match every script.
std::vector<std::string> execPrograms(const std::vector<std::string>& argv);

// Every name an Exec command line could start anything under: the base name
// of each word, of each word of a shell script it carries, and of each
// option's value. A superset of execPrograms, for judging a launch.
std::vector<std::string> execWords(const std::vector<std::string>& argv);

// Whether a program runs other programs named in its arguments or its
// input rather than being an application itself: a shell, an interpreter,
// a wrapper (env, nohup, sudo, ...) or a launcher (gio, gtk-launch,
// xdg-open, systemd-run, dbus-send, ...).
bool runsOtherPrograms(const std::string& name);

// The program word of an Exec command line that names what it starts:
// a plain program, after `env` with NAME=value assignments only, that runs
// no other program by its name, with no later word naming one and no word
// a shell would expand or split. Empty for anything else: what such a line
// starts cannot be told from its words.
std::optional<std::string> plainProgram(const std::vector<std::string>& argv);
