// Placeholder until the process frame lands; this file is deleted then.
#include "main/desktop_helper.h"

int DesktopHelper::main(int, char**) { return 0; }
