#pragma once

// sway's layout tree (the IPC GET_TREE reply) read into the windows the
// backend works with. Pure: text in, records out, so every rule of order
// and geometry is checked without a compositor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rect.h"

// One window ("view") in the tree.
struct SwayWindow {
  int64_t id = 0;  // sway's container id: unique for the session, never reused
  std::optional<int32_t> pid;
  std::string appId;       // a native client's app_id
  std::string x11Class;    // an Xwayland client's WM_CLASS class and instance
  std::string x11Instance;
  std::optional<uint32_t> x11Window;
  bool xwayland = false;
  // The container with sway's borders and title bar, and the client's own
  // surface inside it: only the latter takes the client's input.
  Rect frame;
  Rect content;
  bool focused = false;
  bool visible = false;  // on a shown workspace and not behind a tab
  int64_t fullscreen = 0;  // 0 none, 1 on its workspace, 2 across outputs
  bool floating = false;
  std::string workspace;
  std::string output;
  // The workspace's area without panels' exclusive zones.
  Rect usable;
};

struct SwayTree {
  // Visible windows front to back (fullscreen, then floating topmost first,
  // then tiled), then the hidden ones (other workspaces, the scratchpad,
  // behind tabs).
  std::vector<SwayWindow> windows;
  // The usable area of each shown workspace, with its output's name.
  struct Area {
    std::string output;
    std::string workspace;
    Rect usable;
  };
  std::vector<Area> shownWorkspaces;
};

// Empty when the text is not a tree sway would send.
std::optional<SwayTree> parseSwayTree(std::string_view json);

// The visible window on top at a point: the first visible one whose frame
// holds it; null when none does.
const SwayWindow* windowAt(const SwayTree& tree, Point p);

// The parts of process `pid`'s visible windows' content that nothing lies
// above, clipped to `display`: what its screenshot may show.
std::vector<Rect> uncoveredContent(const SwayTree& tree, int32_t pid, const Rect& display);

// `a` without `b`: up to four rectangles.
std::vector<Rect> subtract(const Rect& a, const Rect& b);

// One output as GET_OUTPUTS describes it.
struct SwayOutput {
  int64_t id = 0;  // sway's node id: a new one for an output that comes back
  std::string name;
  Rect rect;
  bool active = false;
};

// Empty when the text is not an output list.
std::optional<std::vector<SwayOutput>> parseSwayOutputs(std::string_view json);

// What GET_VERSION says: which compositor answers ("sway"; i3 does not
// serve Wayland) and the configuration file it loaded.
struct SwayVersion {
  std::string variant;
  std::string configFile;
  int64_t major = 0, minor = 0;
};
std::optional<SwayVersion> parseSwayVersion(std::string_view json);
