#include "platform/linux/launch_command.h"

#include <algorithm>
#include <filesystem>

#include "platform/linux/desktop_entry.h"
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
  // The program word follows env's assignments, if any; the launch makes
  // them itself rather than have env look the program up once more.
  const auto word = std::find(argv->begin(), argv->end(), *program);
  std::vector<std::string> assignments(argv->begin() == word ? word : argv->begin() + 1, word);
  std::optional<OpenedProgram> opened =
      openProgram(std::vector<std::string>(word, argv->end()), std::move(assignments));
  // A script runs whatever its first line names, on code its name does
  // not tell.
  if (!opened || opened->script || runsOtherPrograms(opened->path.filename().string()))
    return std::nullopt;
  std::vector<std::string> names{std::filesystem::path(file).stem().string(),
                                 opened->path.filename().string()};
  if (!entry->startupWmClass.empty()) names.push_back(entry->startupWmClass);
  for (std::string& w : execWords(*argv)) names.push_back(std::move(w));
  judged_.emplace(Judged{file, std::move(*argv), std::move(*opened)});
  return names;
}

OpenedProgram LaunchCommand::take(const std::string& file) {
  std::optional<DesktopEntry> entry = readDesktopEntry(file);
  if (!entry) throw PlatformError("not an application entry: " + file);
  std::optional<std::vector<std::string>> argv = splitExec(entry->exec);
  if (!argv) throw PlatformError("unusable Exec line in " + file);
  if (!judged_ || judged_->file != file || judged_->exec != *argv)
    throw PlatformError("not the command that was judged: " + file);
  OpenedProgram program = std::move(judged_->program);
  judged_.reset();
  return program;
}
