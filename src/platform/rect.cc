#include "platform/rect.h"

namespace {
constexpr double kHuge = std::numeric_limits<double>::max();
}

Rect Rect::infinite() { return Rect{-kHuge / 2, -kHuge / 2, kHuge, kHuge}; }

bool Rect::isInfinite() const {
  return x == -kHuge / 2 && y == -kHuge / 2 && width == kHuge && height == kHuge;
}

bool Rect::isNull() const { return std::isinf(x) || std::isinf(y); }

double Rect::minX() const { return width < 0 ? x + width : x; }
double Rect::minY() const { return height < 0 ? y + height : y; }
double Rect::maxX() const { return minX() + w(); }
double Rect::maxY() const { return minY() + h(); }

bool Rect::contains(Point p) const {
  if (isInfinite()) return true;
  if (isNull() || w() == 0 || h() == 0) return false;
  return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::intersects(const Rect& o) const {
  if (isNull() || o.isNull()) return false;
  if (isInfinite() || o.isInfinite()) return w() > 0 && h() > 0 && o.w() > 0 && o.h() > 0;
  if (w() == 0 || h() == 0 || o.w() == 0 || o.h() == 0) return false;
  return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
}

bool operator==(const Rect& a, const Rect& b) {
  if (a.isInfinite() || b.isInfinite()) return a.isInfinite() && b.isInfinite();
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return a.minX() == b.minX() && a.minY() == b.minY() && a.w() == b.w() && a.h() == b.h();
}
