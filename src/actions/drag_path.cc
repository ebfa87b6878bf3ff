#include "actions/drag_path.h"

#include <algorithm>
#include <cmath>

std::vector<Point> dragPath(Point from, Point to, double maxStep) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double length = std::hypot(dx, dy);
  const int steps = std::max(1, static_cast<int>(std::ceil(length / maxStep)));
  std::vector<Point> path;
  path.reserve(static_cast<size_t>(steps) + 1);
  for (int i = 0; i < steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    path.push_back(Point{from.x + dx * t, from.y + dy * t});
  }
  path.push_back(to);  // exactly, not as the sum of the steps
  return path;
}
