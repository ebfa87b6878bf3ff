// Desktop entries on any bytes, as text and as a file in an applications/
// directory: parsing, lookup and Exec splitting never crash, a split
// command line always names a program, and the file is found exactly when
// its text is an application entry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/desktop_entry.h"
#include "private_data_home.h"
#include "require.h"

namespace fs = std::filesystem;

namespace {

// An entry in a vendor subdirectory, whose id is therefore "vendor-app".
const fs::path& entryFile() {
  static const fs::path file = [] {
    fs::create_directories(privateApplicationsDir() / "vendor");
    return privateApplicationsDir() / "vendor/app.desktop";
  }();
  return file;
}

void requireProgram(const std::optional<std::vector<std::string>>& argv) {
  if (argv) require(!argv->empty() && !argv->front().empty(), "a split Exec names a program");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);
  const auto entry = parseDesktopEntry(contents);
  if (entry) requireProgram(splitExec(entry->exec));
  requireProgram(splitExec(contents));

  std::ofstream(entryFile(), std::ios::binary | std::ios::trunc) << contents;
  const auto installed = installedEntries();
  require(installed.size() == (entry ? 1u : 0u), "the file is listed when it is an entry");
  if (entry) {
    require(installed[0].id == "vendor-app" && installed[0].path == entryFile(),
            "a subdirectory's entry is named vendor-app");
    require(installed[0].exec == entry->exec && installed[0].name == entry->name,
            "the file reads as its text parses");
  }
  require(entryFileForId("vendor-app").has_value() == entry.has_value(),
          "lookup by identifier finds exactly the entries");
  return 0;
}
