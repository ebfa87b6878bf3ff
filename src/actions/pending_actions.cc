// Placeholders until the pointer operations land; this file is deleted then.
#include "channel/helper.h"
#include "channel/refusal.h"

void Helper::click(const Request&, const Capture&) { throw Refusal::denied("unknown_operation"); }
void Helper::scroll(const Request&, const Capture&) { throw Refusal::denied("unknown_operation"); }
