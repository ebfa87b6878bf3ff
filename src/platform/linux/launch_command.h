#pragma once

// Launching an installed application as every Linux backend does it: the
// entry's command is judged by the names it starts under, and the launch
// runs exactly the command judged or nothing (the entry may be rewritten,
// and a link on the way to its program turned elsewhere, in between).

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/process_spawn.h"

class LaunchCommand {
 public:
  // Every name what the entry `file` starts would go by (the entry's ID,
  // the program file it runs, its StartupWMClass, every word of its
  // command); empty when its command cannot be judged by names (a shell,
  // an interpreter, a script, another launcher). Opens the program file
  // once and keeps it, with the command judged: what is judged is that
  // file, whatever its name leads to later.
  std::optional<std::vector<std::string>> judge(const std::string& file);
  // The program to run for `file`: the one judged last, if the entry still
  // says exactly that. Throws PlatformError otherwise. Forgets it.
  OpenedProgram take(const std::string& file);

 private:
  struct Judged {
    std::string file;
    std::vector<std::string> exec;  // the entry's command, as judged
    OpenedProgram program;
  };
  std::optional<Judged> judged_;
};
