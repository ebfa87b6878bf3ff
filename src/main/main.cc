#include "main/desktop_helper.h"

int main(int argc, char** argv) { return DesktopHelper::main(argc, argv); }
