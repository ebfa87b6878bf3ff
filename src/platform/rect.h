#pragma once

#include <cmath>
#include <limits>

// A point in global display coordinates: points, origin at the top-left of
// the main display, y downward.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// The pixel that holds a coordinate: every backend posts whole pixels,
// and the one holding the point is the one whose area the point lies in.
inline double pixelOf(double coordinate) { return std::floor(coordinate); }

// A rectangle in the same space. Width and height may be negative; the
// accessors read it as if standardised, as the desktop's own rectangle
// functions do.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // The rectangle that contains every point: it stands for a window that
  // cannot be read, so it must cover everything.
  static Rect infinite();
  bool isInfinite() const;
  bool isNull() const;  // the "no rectangle" value the desktop answers for a gone display
  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;
  double w() const { return std::fabs(width); }
  double h() const { return std::fabs(height); }

  // Minimum edges inside, maximum edges outside.
  bool contains(Point p) const;
  bool intersects(const Rect& other) const;
};

// Same origin and size after standardising; two infinite rectangles are equal.
bool operator==(const Rect& a, const Rect& b);
