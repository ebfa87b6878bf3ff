#pragma once

// Launching an installed application as every Linux backend does it: the
// entry's command is judged by the names it starts under, and the launch
// runs exactly the command judged or nothing (the entry may be rewritten
// in between).

#include <optional>
#include <string>
#include <vector>

class LaunchCommand {
 public:
  // Every name what the entry `file` starts would go by (the entry's ID,
  // the program file it runs, its StartupWMClass, every word of its
  // command); empty when its command cannot be judged by names (a shell,
  // an interpreter, another launcher). Remembers the command judged.
  std::optional<std::vector<std::string>> judge(const std::string& file);
  // The command to run for `file`: the one judged last, if the entry still
  // says exactly that. Throws PlatformError otherwise. Forgets it.
  std::vector<std::string> take(const std::string& file);

 private:
  std::optional<std::pair<std::string, std::vector<std::string>>> judged_;
};
