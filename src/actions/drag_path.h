#pragma once

#include <vector>

#include "platform/rect.h"

// The points a drag's pointer passes from `from` to `to`, both included, on
// the straight line between them and at most `maxStep` apart: a drop target
// and a slider see the pointer travel, and every place it passes can be
// checked before the button goes down.
std::vector<Point> dragPath(Point from, Point to, double maxStep);
