#pragma once

#include <filesystem>

// A data home of this process's own, made the only place desktop entries
// are looked up (XDG_DATA_HOME set to it, XDG_DATA_DIRS to nothing there),
// so the machine's entries stay out of a fuzzing run; removed at exit.
// Returns its applications/ directory.
const std::filesystem::path& privateApplicationsDir();
