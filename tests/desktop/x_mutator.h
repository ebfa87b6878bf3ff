/*
 * Declares Mutator, a second X client on its own xcb connection to the default display, which
 * creates, maps, moves, restacks, reparents and destroys windows and sets or deletes their
 * properties; and BareServerTest, a fixture that stops the session's window manager for the suite
 * and holds an X11Connection beside a Mutator. Mutator's requests are only queued and sent; a test
 * calls sync() to wait until the server has done them before it reads windows back.
 */
#pragma once

// Another X client, in the test's own process, that makes windows and
// changes them as a test asks; and the fixture of tests that keep answers
// about the windows: a bare server (no window manager), so that the only
// clients changing windows are the test's own and those it starts.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "platform/x11/x11_connection.h"

class Mutator {
 public:
  // Interns the atoms once, in the order the accessors below index them; an atom that could not be
  // interned is stored as XCB_ATOM_NONE.
  Mutator() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    for (const char* name :
         {"WM_STATE", "_GTK_APPLICATION_ID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
          "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_SUPPORTING_WM_CHECK"}) {
      XcbAtom r{
          xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr)};
      atoms_.push_back(r ? r->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
  }
  ~Mutator() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }
  xcb_window_t root() const { return root_; }
  xcb_atom_t wmState() const { return atoms_[0]; }
  xcb_atom_t gtkId() const { return atoms_[1]; }
  xcb_atom_t type() const { return atoms_[2]; }
  xcb_atom_t dialog() const { return atoms_[3]; }
  xcb_atom_t state() const { return atoms_[4]; }
  xcb_atom_t hidden() const { return atoms_[5]; }
  xcb_atom_t wmCheck() const { return atoms_[6]; }

  xcb_window_t newId() { return xcb_generate_id(c_); }
  // With an id of our choosing: a destroyed window's id may be given again.
  void create(xcb_window_t w, xcb_window_t parent, int x, int y, bool overrideRedirect) {
    // These windows are 40 by 30 with no border; override-redirect is the only attribute set.
    uint32_t values[] = {overrideRedirect ? 1u : 0u};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 40, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
  }
  // The same, under an id newly generated on the mutator's connection.
  xcb_window_t create(xcb_window_t parent, int x, int y, bool overrideRedirect) {
    xcb_window_t w = newId();
    create(w, parent, x, y, overrideRedirect);
    return w;
  }
  void map(xcb_window_t w) { xcb_map_window(c_, w); }
  void unmap(xcb_window_t w) { xcb_unmap_window(c_, w); }
  void destroy(xcb_window_t w) { xcb_destroy_window(c_, w); }
  void move(xcb_window_t w, int x, int y) {
    uint32_t v[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
  }
  void resize(xcb_window_t w, uint32_t width, uint32_t height, uint32_t border) {
    uint32_t v[] = {width, height, border};
    xcb_configure_window(
        c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
        v);
  }
  // With no sibling given, the window goes above or below all of its siblings.
  void stack(xcb_window_t w, uint32_t mode) {
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
  }
  void reparent(xcb_window_t w, xcb_window_t parent, int x, int y) {
    xcb_reparent_window(c_, w, parent, static_cast<int16_t>(x), static_cast<int16_t>(y));
  }
  // Replaces the property with 32-bit values; the length passed is a count of values, not bytes.
  void setWords(xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                const std::vector<uint32_t>& values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, 32,
                        static_cast<uint32_t>(values.size()), values.data());
  }
  // An 8-bit STRING whose length counts every byte of text, so embedded NULs such as WM_CLASS's
  // separators are sent.
  void setText(xcb_window_t w, xcb_atom_t property, const std::string& text) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(text.size()), text.data());
  }
  void remove(xcb_window_t w, xcb_atom_t property) { xcb_delete_property(c_, w, property); }
  // Every request so far has been carried out by the server.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  // Deleter for xcb replies, which are allocated with malloc.
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  using XcbAtom = std::unique_ptr<xcb_intern_atom_reply_t, Free>;
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  std::vector<xcb_atom_t> atoms_;
};

// Fixture for tests on a bare server: the suite stops the window manager once, and each test skips
// without a session and fails if either connection is broken.
class BareServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (DesktopSession* s = DesktopSession::get()) s->stopWindowManager();
  }
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(x_.ready());
    ASSERT_TRUE(m_.ok());
  }

  // Constructed before m_ and before the members of a derived fixture, such as a WindowCache built
  // on it.
  X11Connection x_;
  Mutator m_;
};
