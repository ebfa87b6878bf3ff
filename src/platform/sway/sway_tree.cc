#include "platform/sway/sway_tree.h"

#include <simdjson.h>

#include <algorithm>

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

std::string text(const element& node, const char* key) {
  std::string_view value;
  if (node[key].get_string().get(value) != simdjson::SUCCESS) return {};
  return std::string(value);
}

std::optional<int64_t> integer(const element& node, const char* key) {
  int64_t value = 0;
  if (node[key].get_int64().get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

bool flag(const element& node, const char* key) {
  bool value = false;
  return node[key].get_bool().get(value) == simdjson::SUCCESS && value;
}

std::optional<Rect> rectangle(const element& node, const char* key) {
  element r;
  if (node[key].get(r) != simdjson::SUCCESS) return std::nullopt;
  std::optional<int64_t> x = integer(r, "x"), y = integer(r, "y"), w = integer(r, "width"),
                         h = integer(r, "height");
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{double(*x), double(*y), double(*w), double(*h)};
}

array children(const element& node, const char* key) {
  array a;
  if (node[key].get_array().get(a) != simdjson::SUCCESS) return {};
  return a;
}

Rect unite(const Rect& a, const Rect& b) {
  if (b.w() <= 0 || b.h() <= 0) return a;
  double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

struct Workspace {
  std::string output;
  std::string name;
  Rect rect;
};

// A view, as sway describes a client's window; false for a container.
bool readView(const element& node, const Workspace& ws, bool floating, SwayWindow& w) {
  std::string shell = text(node, "shell");
  if (shell.empty()) return false;
  std::optional<int64_t> id = integer(node, "id");
  std::optional<Rect> rect = rectangle(node, "rect"), inner = rectangle(node, "window_rect"),
                      deco = rectangle(node, "deco_rect");
  if (!id || !rect || !inner) return false;
  w.id = *id;
  if (std::optional<int64_t> pid = integer(node, "pid"); pid && *pid > 0 && *pid <= INT32_MAX)
    w.pid = static_cast<int32_t>(*pid);
  w.appId = text(node, "app_id");
  w.xwayland = shell == "xwayland";
  element properties;
  if (node["window_properties"].get(properties) == simdjson::SUCCESS) {
    w.x11Class = text(properties, "class");
    w.x11Instance = text(properties, "instance");
  }
  if (std::optional<int64_t> x = integer(node, "window"); x && *x > 0 && *x <= UINT32_MAX)
    w.x11Window = static_cast<uint32_t>(*x);
  // The title bar (deco_rect) is given relative to the workspace.
  w.frame = *rect;
  if (deco)
    w.frame = unite(*rect, {ws.rect.x + deco->x, ws.rect.y + deco->y, deco->width, deco->height});
  w.content = {rect->x + inner->x, rect->y + inner->y, inner->width, inner->height};
  w.focused = flag(node, "focused");
  w.visible = flag(node, "visible");
  w.fullscreen = integer(node, "fullscreen_mode").value_or(0);
  w.floating = floating;
  w.workspace = ws.name;
  w.output = ws.output;
  w.usable = ws.rect;
  return true;
}

// Every view under `node`, in the tree's order.
void collect(const element& node, const Workspace& ws, bool floating, std::vector<SwayWindow>& out) {
  SwayWindow w;
  if (readView(node, ws, floating, w)) out.push_back(std::move(w));
  for (element child : children(node, "nodes")) collect(child, ws, floating, out);
  for (element child : children(node, "floating_nodes")) collect(child, ws, true, out);
}

// A workspace's views front to back: fullscreen ones on top, then the
// floating ones topmost first (sway keeps them bottom to top), then the
// tiled ones, which do not overlap each other.
std::vector<SwayWindow> workspaceWindows(const element& node, const Workspace& ws) {
  std::vector<SwayWindow> tiled, floating;
  for (element child : children(node, "nodes")) collect(child, ws, false, tiled);
  array floats = children(node, "floating_nodes");
  std::vector<element> order(floats.begin(), floats.end());
  for (auto it = order.rbegin(); it != order.rend(); ++it) collect(*it, ws, true, floating);
  std::vector<SwayWindow> all;
  for (auto* part : {&floating, &tiled})
    for (SwayWindow& w : *part)
      if (w.fullscreen) all.push_back(w);
  for (auto* part : {&floating, &tiled})
    for (SwayWindow& w : *part)
      if (!w.fullscreen) all.push_back(std::move(w));
  return all;
}

}  // namespace

std::optional<SwayTree> parseSwayTree(std::string_view json) {
  simdjson::dom::parser parser;
  element root;
  if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  if (text(root, "type") != "root") return std::nullopt;
  SwayTree tree;
  std::vector<SwayWindow> shown, hidden;
  for (element output : children(root, "nodes")) {
    const std::string outputName = text(output, "name");
    const std::string current = text(output, "current_workspace");
    for (element workspace : children(output, "nodes")) {
      std::optional<Rect> rect = rectangle(workspace, "rect");
      if (!rect) return std::nullopt;
      Workspace ws{outputName, text(workspace, "name"), *rect};
      const bool isShown = outputName != "__i3" && ws.name == current;
      if (isShown) tree.shownWorkspaces.push_back({ws.output, ws.name, ws.rect});
      for (SwayWindow& w : workspaceWindows(workspace, ws)) {
        if (!isShown) w.visible = false;
        (w.visible ? shown : hidden).push_back(std::move(w));
      }
    }
  }
  // A window fullscreen across outputs covers all of them.
  std::stable_partition(shown.begin(), shown.end(),
                        [](const SwayWindow& w) { return w.fullscreen == 2; });
  tree.windows = std::move(shown);
  for (SwayWindow& w : hidden) tree.windows.push_back(std::move(w));
  return tree;
}

const SwayWindow* windowAt(const SwayTree& tree, Point p) {
  for (const SwayWindow& w : tree.windows)
    if (w.visible && w.frame.contains(p)) return &w;
  return nullptr;
}

namespace {

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::vector<Rect> subtract(const Rect& a, const Rect& b) {
  std::optional<Rect> cut = intersection(a, b);
  if (!cut) return {a};
  std::vector<Rect> parts;
  auto add = [&](double x0, double y0, double x1, double y1) {
    if (x1 > x0 && y1 > y0) parts.push_back({x0, y0, x1 - x0, y1 - y0});
  };
  add(a.minX(), a.minY(), a.maxX(), cut->minY());                // above the cut
  add(a.minX(), cut->maxY(), a.maxX(), a.maxY());                // below it
  add(a.minX(), cut->minY(), cut->minX(), cut->maxY());          // left of it
  add(cut->maxX(), cut->minY(), a.maxX(), cut->maxY());          // right of it
  return parts;
}

std::vector<Rect> uncoveredContent(const SwayTree& tree, int32_t pid, const Rect& display) {
  std::vector<Rect> shown;
  std::vector<Rect> above;
  for (const SwayWindow& w : tree.windows) {
    if (!w.visible) continue;
    if (w.pid == pid) {
      std::vector<Rect> parts;
      if (std::optional<Rect> clipped = intersection(w.content, display)) parts.push_back(*clipped);
      for (const Rect& cover : above) {
        std::vector<Rect> next;
        for (const Rect& part : parts)
          for (const Rect& piece : subtract(part, cover)) next.push_back(piece);
        parts = std::move(next);
      }
      shown.insert(shown.end(), parts.begin(), parts.end());
    }
    above.push_back(w.frame);
  }
  return shown;
}

std::optional<std::vector<SwayOutput>> parseSwayOutputs(std::string_view json) {
  simdjson::dom::parser parser;
  element root;
  array list;
  if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS ||
      root.get_array().get(list) != simdjson::SUCCESS)
    return std::nullopt;
  std::vector<SwayOutput> outputs;
  for (element o : list) {
    std::optional<int64_t> id = integer(o, "id");
    std::optional<Rect> rect = rectangle(o, "rect");
    if (!id || !rect) return std::nullopt;
    outputs.push_back({*id, text(o, "name"), *rect, flag(o, "active")});
  }
  return outputs;
}

std::optional<SwayVersion> parseSwayVersion(std::string_view json) {
  simdjson::dom::parser parser;
  element root;
  if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  std::optional<int64_t> major = integer(root, "major"), minor = integer(root, "minor");
  if (!major || !minor) return std::nullopt;
  return SwayVersion{text(root, "variant"), text(root, "loaded_config_file_name"), *major, *minor};
}
