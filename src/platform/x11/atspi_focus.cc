#include "platform/x11/atspi_focus.h"

#include <cstdlib>
#include <memory>

#ifdef DH_HAVE_ATSPI
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#endif

#ifdef DH_HAVE_ATSPI

namespace {

using Clock = std::chrono::steady_clock;

// GLib and the accessibility library report trouble on stderr; the helper
// writes nothing there, ever.
void discardLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool sessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address && *address;
}

// Connects once. Without a named session bus nothing is tried: the
// library would otherwise start a bus of its own.
bool ready() {
  static const bool ok = [] {
    if (!sessionBusNamed()) return false;
    g_log_set_default_handler(discardLog, nullptr);
    for (const char* domain : {"dbind", "Atspi", "GLib", "GLib-GObject", "GLib-GIO"})
      g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), discardLog, nullptr);
    if (atspi_init() > 1) return false;
    return true;
  }();
  return ok;
}

template <class T>
struct Unref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

void clear(GError*& error) {
  if (error) g_error_free(error);
  error = nullptr;
}

// Lets the library take in what the bus told it meanwhile (applications
// that came or went); we never run its main loop otherwise.
void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(left.count());
}

// Every bus call may wait at most for what is left of the budget, so a
// hung application cannot hold the check beyond it.
bool limit(Clock::time_point deadline) {
  int left = remainingMs(deadline);
  if (left <= 0) return false;
  atspi_set_timeout(left, left);
  return true;
}

Ref<AtspiAccessible> applicationOf(int32_t pid, Clock::time_point deadline) {
  Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
  if (!desktop) return nullptr;
  GError* error = nullptr;
  if (!limit(deadline)) return nullptr;
  int count = atspi_accessible_get_child_count(desktop.get(), &error);
  clear(error);
  for (int i = 0; i < count && limit(deadline); ++i) {
    Ref<AtspiAccessible> app{atspi_accessible_get_child_at_index(desktop.get(), i, &error)};
    clear(error);
    if (!app || !limit(deadline)) continue;
    guint owner = atspi_accessible_get_process_id(app.get(), &error);
    bool failed = error != nullptr;
    clear(error);
    if (!failed && static_cast<int32_t>(owner) == pid) return app;
  }
  return nullptr;
}

std::optional<FocusRole> focusedIn(AtspiAccessible* app, Clock::time_point deadline) {
  Ref<AtspiCollection> collection{atspi_accessible_get_collection_iface(app)};
  if (!collection) return std::nullopt;
  AtspiStateSet* states = atspi_state_set_new(nullptr);
  atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
  Ref<AtspiMatchRule> rule{atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr,
                                                ATSPI_Collection_MATCH_NONE, nullptr,
                                                ATSPI_Collection_MATCH_NONE, nullptr,
                                                ATSPI_Collection_MATCH_NONE, FALSE)};
  g_object_unref(states);
  GError* error = nullptr;
  if (!limit(deadline)) return std::nullopt;
  GArray* matches = atspi_collection_get_matches(
      collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
  clear(error);
  if (!matches) return std::nullopt;
  std::optional<FocusRole> result;
  if (matches->len > 0) {
    AtspiAccessible* focused = g_array_index(matches, AtspiAccessible*, 0);
    limit(deadline);
    AtspiRole role = atspi_accessible_get_role(focused, &error);
    if (!error) {
      FocusRole r;
      r.secure = role == ATSPI_ROLE_PASSWORD_TEXT;
      if (gchar* name = atspi_role_get_name(role)) {
        r.role = name;
        g_free(name);
      }
      result = r;
    }
    clear(error);
  }
  for (guint i = 0; i < matches->len; ++i) g_object_unref(g_array_index(matches, AtspiAccessible*, i));
  g_array_free(matches, TRUE);
  return result;
}

}  // namespace

std::optional<FocusRole> focusedRole(int32_t pid, std::chrono::milliseconds budget) {
  if (!ready()) return std::nullopt;
  auto deadline = Clock::now() + budget;
  pump();
  Ref<AtspiAccessible> app = applicationOf(pid, deadline);
  if (!app || remainingMs(deadline) <= 0) return std::nullopt;
  std::optional<FocusRole> role = focusedIn(app.get(), deadline);
  if (remainingMs(deadline) < 0) return std::nullopt;
  return role;
}

void enableAccessibility() {
  if (!sessionBusNamed()) return;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  dbus_error_free(&error);
  if (!bus) return;
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                   "org.freedesktop.DBus.Properties", "Set");
  if (call) {
    const char* interface = "org.a11y.Status";
    const char* property = "IsEnabled";
    dbus_bool_t value = TRUE;
    DBusMessageIter args, variant;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
    dbus_message_iter_close_container(&args, &variant);
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 1000, &error);
    dbus_error_free(&error);
    if (reply) dbus_message_unref(reply);
    dbus_message_unref(call);
  }
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

#else

std::optional<FocusRole> focusedRole(int32_t, std::chrono::milliseconds) { return std::nullopt; }
void enableAccessibility() {}

#endif
