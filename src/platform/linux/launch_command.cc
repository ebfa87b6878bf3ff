#include "platform/linux/launch_command.h"

#include <filesystem>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/process_spawn.h"
#include "platform/linux/program_names.h"
#include "platform/platform.h"

std::optional<std::vector<std::string>> LaunchCommand::judge(const std::string& file) {
  judged_.reset();
  std::optional<DesktopEntry> entry = readDesktopEntry(file);
  if (!entry) return std::nullopt;
  std::optional<std::vector<std::string>> argv = splitExec(entry->exec);
  if (!argv) return std::nullopt;
  // Only a command whose words name what it starts can be judged by them;
  // the file it runs counts by its own name too, whatever link leads there.
  std::optional<std::string> program = plainProgram(*argv);
  if (!program) return std::nullopt;
  std::optional<std::filesystem::path> runs = installedProgram(*program);
  if (!runs || runsOtherPrograms(runs->filename().string())) return std::nullopt;
  std::vector<std::string> names{std::filesystem::path(file).stem().string(),
                                 runs->filename().string()};
  if (!entry->startupWmClass.empty()) names.push_back(entry->startupWmClass);
  for (std::string& word : execWords(*argv)) names.push_back(std::move(word));
  judged_.emplace(file, std::move(*argv));
  return names;
}

std::vector<std::string> LaunchCommand::take(const std::string& file) {
  std::optional<DesktopEntry> entry = readDesktopEntry(file);
  if (!entry) throw PlatformError("not an application entry: " + file);
  std::optional<std::vector<std::string>> argv = splitExec(entry->exec);
  if (!argv) throw PlatformError("unusable Exec line in " + file);
  if (!judged_ || judged_->first != file || judged_->second != *argv)
    throw PlatformError("not the command that was judged: " + file);
  judged_.reset();
  return std::move(*argv);
}
