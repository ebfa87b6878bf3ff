/*
 * Builds the fake desktop the receive fuzzer starts from, and changes it one text line at a time.
 * standardFuzzDesktop fills in displays, applications, windows, focus, key routing and one
 * launchable file. applyDesktopScript holds the desktop's recursive lock for the whole change,
 * reads a command word and then its numbers from the line, and ignores unknown commands. Missing
 * or unreadable numbers are read as zero, so a short line still acts, on id or pid 0. Positions
 * and sizes go through clamps before they reach the fake.
 */
#include "desktop_script.h"

#include <algorithm>
#include <sstream>

namespace {

// Coordinates the fuzzer may use: enough to cover, miss and straddle the
// display, and nothing that overflows the fake's arithmetic.
constexpr long long kReach = 100000;

// For example, 250000 becomes 100000 and -250000 becomes -100000.
long long bounded(long long v) { return std::clamp(v, -kReach, kReach); }

Rect readRect(std::istringstream& in) {
  long long x = 0, y = 0, w = 0, h = 0;
  in >> x >> y >> w >> h;
  // Sizes are clamped to [0, kReach], so a negative width or height becomes an empty rectangle
  // rather than a flipped one.
  return Rect{double(bounded(x)), double(bounded(y)), double(std::clamp(w, 0ll, kReach)),
              double(std::clamp(h, 0ll, kReach))};
}

FakeWindow* windowWithId(FakeDesktop& d, long long id) {
  for (FakeWindow& w : d.windows)
    if (w.id == id) return &w;
  return nullptr;
}

void setFocus(FakeDesktop& d, std::istringstream& in) {
  long long pid = 0;
  std::string kind;
  in >> pid >> kind;
  // Only the word "unknown" clears the third field; a missing kind reads as empty and counts as
  // known.
  d.focus = FocusedElement{true, static_cast<int32_t>(pid), kind != "unknown", false};
  // Keys are routed to the focused application's window.
  d.receiver = KeyReceiver{static_cast<uint64_t>(pid), static_cast<int32_t>(pid)};
  // "secure" is applied after the rest, so a secure focus is also a known one.
  if (kind == "secure") d.focus.secure = true;
}

}  // namespace

void standardFuzzDesktop(FakeDesktop& d) {
  d.kind = Desktop::linuxDesktop;
  // Small, so that each screenshot's PNG costs little.
  d.addDisplay(1, Rect{0, 0, 160, 100});
  d.addApp(42, "com.example.notes", "Notes");
  d.addApp(43, "xterm", "XTerm");
  d.addApp(44, "org.keepassxc.keepassxc", "KeePassXC");
  d.addApp(45, "com.example.mail", "Mail");
  // Added before its main window, so it comes first in the window list, the end that raise and
  // window also use.
  d.addWindow(11, 42, Rect{40, 30, 40, 30});  // a dialog over the main window
  d.addWindow(10, 42, Rect{10, 10, 100, 60});
  d.addWindow(20, 43, Rect{90, 50, 60, 40});
  d.addWindow(30, 44, Rect{0, 70, 50, 30});
  d.addWindow(40, 45, Rect{120, 0, 40, 40});
  // A terminal under another name, and the host itself.
  d.addApp(46, "com.example.viewer", "Viewer");
  d.aliases[46] = {"xterm"};
  d.addWindow(50, 46, Rect{60, 75, 30, 25});
  d.addApp(47, "com.example.host", "Host");
  d.shielded.insert(47);
  d.addWindow(60, 47, Rect{150, 90, 10, 10});
  d.frontmost = 42;
  d.focus = FocusedElement{true, 42, true, false};
  d.receiver = KeyReceiver{42, 42};
  d.files["com.example.launched"] = "/apps/launched";
  d.launches["/apps/launched"] = FakeApp{50, "com.example.launched", "Launched", true};
}

void applyDesktopScript(FakeDesktop& d, const std::string& line) {
  std::lock_guard<std::recursive_mutex> hold(d.lock);
  std::istringstream in(line);
  std::string command;
  in >> command;
  long long a = 0, b = 0;
  if (command == "front") {
    in >> a;
    d.frontmost = static_cast<int32_t>(a);
  } else if (command == "focus") {
    setFocus(d, in);
  } else if (command == "unreadable-focus") {
    d.focus = FocusedElement{};
  } else if (command == "move") {
    in >> a;
    const Rect r = readRect(in);
    if (FakeWindow* w = windowWithId(d, a)) w->bounds = r;
  } else if (command == "raise") {
    in >> a;
    if (FakeWindow* w = windowWithId(d, a)) {
      // Turns the pointer into an iterator by its index; the rotate moves that one window to the
      // front and keeps the others in order, e.g. [11,10,20] raising 20 gives [20,11,10].
      const auto at = d.windows.begin() + (w - d.windows.data());
      std::rotate(d.windows.begin(), at, at + 1);
    }
  } else if (command == "close") {
    in >> a;
    std::erase_if(d.windows, [&](const FakeWindow& w) { return w.id == a; });
  } else if (command == "window") {
    in >> a >> b;
    const Rect r = readRect(in);
    // An existing window with the same id stays, so windowWithId then finds this newer one.
    d.windows.insert(d.windows.begin(),
                     FakeWindow{static_cast<uint32_t>(a), static_cast<int32_t>(b), r});
  } else if (command == "display") {
    in >> a;
    Rect r = readRect(in);
    // A small display keeps each capture cheap.
    r.width = std::min(r.width, 400.0);
    r.height = std::min(r.height, 400.0);
    // Removing first means a repeated id replaces its display instead of adding a second one.
    std::erase_if(d.displays, [&](const FakeDisplay& x) { return x.id == a; });
    d.displays.push_back(FakeDisplay{static_cast<uint32_t>(a), r});
  } else if (command == "permissions") {
    in >> a >> b;
    d.screenPermission = a != 0;
    d.accessibilityPermission = b != 0;
  } else if (command == "regular") {
    in >> a >> b;
    for (FakeApp& app : d.apps)
      if (app.pid == a) app.regular = b != 0;
  } else if (command == "quit") {
    in >> a;
    std::erase_if(d.apps, [&](const FakeApp& x) { return x.pid == a; });
    // Quitting also drops every window of that pid, so no window is left without an application.
    std::erase_if(d.windows, [&](const FakeWindow& w) { return w.pid == a; });
  } else if (command == "alias") {
    std::string name;
    in >> a >> name;
    d.aliases[static_cast<int32_t>(a)].push_back(name);
  } else if (command == "shield") {
    in >> a;
    d.shielded.insert(static_cast<int32_t>(a));
  } else if (command == "events-fail") {
    in >> a;
    d.eventsFail = a != 0;
  }
}
