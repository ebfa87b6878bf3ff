#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"

// Synthetic input through XTEST. Every call works out all of its events
// first and sends nothing when one of them cannot be made.
class X11Input {
 public:
  explicit X11Input(X11Connection& x) : x_(x) {}

  bool postMouse(const std::vector<MouseEvent>& events);
  bool postScroll(const ScrollEvent& event);
  bool postKeys(const std::vector<KeyEvent>& events);

 private:
  struct Fake {
    uint8_t type;
    uint8_t detail;
    int16_t x = 0;
    int16_t y = 0;
  };
  // The keyboard map as the server has it now.
  struct KeyMap {
    xcb_keycode_t min = 0;
    uint8_t perCode = 0;
    std::vector<xcb_keysym_t> syms;
    xcb_keysym_t at(xcb_keycode_t code, int level) const;
  };
  struct Stroke {
    xcb_keycode_t code;
    bool shift;
  };

  bool loadKeyMap(KeyMap& map);
  std::optional<Stroke> strokeFor(const KeyMap& map, xcb_keysym_t sym) const;
  bool planKey(const KeyMap& map, const KeyEvent& e, std::vector<Fake>& out) const;
  // Text whose characters are missing from the map borrows spare keycodes.
  bool typeText(KeyMap& map, const std::u16string& text);
  void send(const std::vector<Fake>& fakes);

  X11Connection& x_;
  // The key code of a key-down that carried text: its key-up has nothing to
  // release, the text was typed whole.
  std::optional<uint16_t> textKeyDown_;
};
