// Placeholder until the self-test lands; this file is deleted then.
#include "main/desktop_helper.h"

void DesktopHelper::selfTest() {}
