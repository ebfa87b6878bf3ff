#include "platform/linux/atspi_focus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/dbus_bus.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kCollection = "org.a11y.atspi.Collection";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kEventWindow = "org.a11y.atspi.Event.Window";
constexpr const char* kEventFocus = "org.a11y.atspi.Event.Focus";

// What may move the focus or change what holds it: the focused element
// and the active window changing, a window coming or going, an element
// turning into another kind (an entry made a password field). A toolkit's
// bridge sends only the events somebody registered for.
constexpr const char* kFocusEvents[] = {
    "object:state-changed:focused", "object:state-changed:active",
    "object:property-change:accessible-role", "window:activate", "window:deactivate",
    "window:create", "window:destroy", "focus:"};
// The same events, as the bus is to pass them to us.
constexpr const char* kFocusMatches[] = {
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='focused'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='active'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange',"
    "arg0='accessible-role'",
    "type='signal',interface='org.a11y.atspi.Event.Window'",
    "type='signal',interface='org.a11y.atspi.Event.Focus'",
    // The registry going away takes every registration with it.
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.a11y.atspi.Registry'"};

// How long a reading may be vouched for by a round trip to the application
// before it is read afresh instead.
constexpr auto kConfirmBudget = std::chrono::milliseconds(200);

// AT-SPI's numbers for the states and roles we read.
constexpr uint32_t kStateActive = 1;
constexpr uint32_t kStateFocused = 12;
constexpr uint32_t kStateModal = 16;
constexpr uint32_t kStateShowing = 25;
constexpr uint32_t kStateVisible = 30;
constexpr uint32_t kRolePasswordText = 40;
constexpr uint32_t kRoleTerminal = 60;
// Collection match types and sort order.
constexpr int32_t kMatchAll = 1;
constexpr int32_t kMatchNone = 3;
constexpr uint32_t kSortCanonical = 1;

// A window's tree is searched this far at most; a page with more visible
// elements than this leaves the focus unknown rather than the helper busy.
constexpr size_t kMaxElements = 5000;
constexpr size_t kMaxDepth = 64;

// The session bus as the desktop names it. Never the X11 autolaunch, which
// would start a bus of our own.
std::optional<std::string> sessionAddress() {
  const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (named && *named) return std::string(named);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  std::string socket = std::string(runtime) + "/bus";
  struct stat s {};
  if (stat(socket.c_str(), &s) != 0 || !S_ISSOCK(s.st_mode)) return std::nullopt;
  return "unix:path=" + socket;
}

// Where distributions install the accessibility bus's launcher and the bus
// daemons it runs.
constexpr const char* kLauncherPrograms[] = {
    "/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher",
    "/usr/libexec/at-spi2/at-spi-bus-launcher", "/usr/lib/at-spi-bus-launcher"};
constexpr const char* kBusPrograms[] = {"/usr/bin/dbus-daemon", "/usr/bin/dbus-broker",
                                        "/usr/libexec/dbus-daemon"};
constexpr const char* kRegistryPrograms[] = {
    "/usr/libexec/at-spi2-registryd", "/usr/lib/at-spi2-core/at-spi2-registryd",
    "/usr/libexec/at-spi2/at-spi2-registryd", "/usr/lib/at-spi2-registryd"};

// Whether the process runs one of the programs: the very file, compared by
// device and inode, so neither a link nor a copy elsewhere passes.
template <size_t N>
bool runsOneOf(uint32_t pid, const char* const (&programs)[N]) {
  struct stat running {};
  if (pid == 0 || stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) != 0)
    return false;
  for (const char* program : programs) {
    struct stat installed {};
    if (stat(program, &installed) == 0 && installed.st_dev == running.st_dev &&
        installed.st_ino == running.st_ino)
      return true;
  }
  return false;
}

// The unique name that owns a well-known name on the bus.
std::optional<std::string> ownerOf(BusConnection& bus, const char* name, Deadline deadline) {
  Message m = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
  addString(m, name);
  return readString(bus.call(m, deadline));
}

std::optional<uint32_t> processOf(BusConnection& bus, const std::string& name, Deadline deadline) {
  Message m = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                         "GetConnectionUnixProcessID");
  addString(m, name.c_str());
  return readUint32(bus.call(m, deadline));
}

bool hasState(const std::vector<uint32_t>& states, uint32_t state) {
  size_t word = state / 32;
  return word < states.size() && ((states[word] >> (state % 32)) & 1u);
}

Message accessibleCall(const ObjectRef& object, const char* method) {
  return methodCall(object.bus, object.path, kAccessible, method);
}

// Sends every call before awaiting the first reply: one round trip for
// all of them, however many there are.
std::vector<Message> callAll(BusConnection& bus, const std::vector<Message>& calls,
                             Deadline deadline) {
  std::vector<PendingCall> pending;
  for (const Message& call : calls) pending.push_back(bus.send(call, deadline));
  std::vector<Message> replies;
  for (PendingCall& p : pending) replies.push_back(bus.await(std::move(p), deadline));
  return replies;
}

std::vector<Message> askEach(BusConnection& bus, const std::vector<ObjectRef>& objects,
                             const char* method, Deadline deadline) {
  std::vector<Message> calls;
  for (const ObjectRef& o : objects) calls.push_back(accessibleCall(o, method));
  return callAll(bus, calls, deadline);
}

// The applications on the bus that belong to the process. The bus itself
// says which process holds each connection, so a hung application cannot
// slow this step down.
std::vector<ObjectRef> applicationsOf(BusConnection& bus, const std::string& registry, int32_t pid,
                                      Deadline deadline) {
  std::optional<std::vector<ObjectRef>> all =
      readObjectArray(bus.call(accessibleCall({registry, kRootPath}, "GetChildren"), deadline));
  if (!all) return {};
  std::vector<Message> calls;
  for (const ObjectRef& app : *all) {
    Message m = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                           "GetConnectionUnixProcessID");
    addString(m, app.bus.c_str());
    calls.push_back(std::move(m));
  }
  std::vector<Message> owners = callAll(bus, calls, deadline);
  std::vector<ObjectRef> mine;
  for (size_t i = 0; i < all->size(); ++i)
    if (readUint32(owners[i]) == static_cast<uint32_t>(pid)) mine.push_back((*all)[i]);
  return mine;
}

// The application's windows, and which of them the toolkit marks active,
// and which modal and on screen.
struct AppWindows {
  std::vector<ObjectRef> all;
  std::vector<ObjectRef> active;
  std::vector<ObjectRef> modal;
};

AppWindows windowsOf(BusConnection& bus, const ObjectRef& app, Deadline deadline) {
  AppWindows found;
  std::optional<std::vector<ObjectRef>> windows =
      readObjectArray(bus.call(accessibleCall(app, "GetChildren"), deadline));
  if (!windows) return found;
  std::vector<Message> states = askEach(bus, *windows, "GetState", deadline);
  for (size_t i = 0; i < windows->size(); ++i) {
    std::vector<uint32_t> s = readUint32Array(states[i]).value_or(std::vector<uint32_t>{});
    if (hasState(s, kStateActive)) found.active.push_back((*windows)[i]);
    if (hasState(s, kStateModal) && (hasState(s, kStateShowing) || hasState(s, kStateVisible)))
      found.modal.push_back((*windows)[i]);
  }
  found.all = std::move(*windows);
  return found;
}

bool implements(BusConnection& bus, const ObjectRef& object, const char* interface,
                Deadline deadline) {
  std::optional<std::vector<std::string>> interfaces =
      readStringArray(bus.call(accessibleCall(object, "GetInterfaces"), deadline));
  return interfaces &&
         std::find(interfaces->begin(), interfaces->end(), interface) != interfaces->end();
}

// A search for the focused element below a window: what it found, and
// whether it looked everywhere (a search cut short by its bounds found
// nothing, which is not the same as there being nothing).
struct FocusSearch {
  bool complete = false;
  std::optional<std::vector<ObjectRef>> path;  // from the window down
};

// Collection.GetMatches for the first focused element below `root`: an
// empty reference when there is none, nothing when the call failed.
std::optional<ObjectRef> focusedByCollection(BusConnection& bus, const ObjectRef& root,
                                             Deadline deadline) {
  Message m = methodCall(root.bus, root.path, kCollection, "GetMatches");
  if (!m) return std::nullopt;
  DBusMessageIter args, rule, array, dict;
  dbus_message_iter_init_append(m.get(), &args);
  dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &rule);
  // (ai states, i, a{ss} attributes, i, ai roles, i, as interfaces, i, b invert)
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array);
  for (int32_t word : {int32_t{1} << kStateFocused, int32_t{0}})
    dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &word);
  dbus_message_iter_close_container(&rule, &array);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &kMatchAll);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &dict);
  dbus_message_iter_close_container(&rule, &dict);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &kMatchNone);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array);
  dbus_message_iter_close_container(&rule, &array);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &kMatchNone);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
  dbus_message_iter_close_container(&rule, &array);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &kMatchNone);
  dbus_bool_t invert = FALSE;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
  dbus_message_iter_close_container(&args, &rule);
  dbus_uint32_t sort = kSortCanonical;
  dbus_int32_t count = 1;
  dbus_bool_t traverse = TRUE;
  dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &sort, DBUS_TYPE_INT32, &count,
                           DBUS_TYPE_BOOLEAN, &traverse, DBUS_TYPE_INVALID);
  std::optional<std::vector<ObjectRef>> found = readObjectArray(bus.call(m, deadline));
  if (!found) return std::nullopt;
  if (found->empty()) return ObjectRef{};
  return found->front();
}

// The path from `root` down to `focused`, climbing from the element.
std::optional<std::vector<ObjectRef>> climb(BusConnection& bus, const ObjectRef& root,
                                            ObjectRef focused, Deadline deadline) {
  std::vector<ObjectRef> path{focused};
  while (!(path.back() == root)) {
    if (path.size() > kMaxDepth) return std::nullopt;
    std::optional<ObjectRef> parent = readObject(
        bus.call(getProperty(path.back().bus, path.back().path, kAccessible, "Parent"), deadline));
    if (!parent) return std::nullopt;
    path.push_back(*parent);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// Breadth first through the showing part of the tree, one round trip per
// level: toolkits without Collection (GTK 4, Qt) are searched this way.
FocusSearch focusedByWalk(BusConnection& bus, const ObjectRef& root, Deadline deadline) {
  struct Element {
    ObjectRef ref;
    size_t parent;
  };
  std::vector<Element> seen{{root, 0}};
  std::vector<size_t> level{0};
  bool complete = true;
  while (!level.empty() && millisecondsLeft(deadline) > 0) {
    std::vector<Message> calls;
    for (size_t i : level) {
      calls.push_back(accessibleCall(seen[i].ref, "GetState"));
      calls.push_back(accessibleCall(seen[i].ref, "GetChildren"));
    }
    std::vector<Message> replies = callAll(bus, calls, deadline);
    std::vector<size_t> next;
    for (size_t k = 0; k < level.size(); ++k) {
      size_t i = level[k];
      std::optional<std::vector<uint32_t>> states = readUint32Array(replies[2 * k]);
      if (!states) {
        complete = false;
        continue;
      }
      if (i != 0 && hasState(*states, kStateFocused)) {
        std::vector<ObjectRef> path;
        for (size_t at = i; at != 0; at = seen[at].parent) path.push_back(seen[at].ref);
        path.push_back(root);
        std::reverse(path.begin(), path.end());
        return {true, std::move(path)};
      }
      // What is not on screen cannot hold the focus. GTK 4 marks its
      // widgets visible but not showing.
      if (i != 0 && !hasState(*states, kStateShowing) && !hasState(*states, kStateVisible))
        continue;
      for (ObjectRef& child :
           readObjectArray(replies[2 * k + 1]).value_or(std::vector<ObjectRef>{})) {
        if (seen.size() >= kMaxElements) return {};
        seen.push_back({std::move(child), i});
        next.push_back(seen.size() - 1);
      }
    }
    level = std::move(next);
  }
  return {complete && level.empty(), std::nullopt};
}

// Every password field and terminal in the window's visible part, one
// round trip per level; empty when the walk could not finish. For a window
// that holds the focus without saying where (GTK 4's modal dialogs mark no
// window active and no element focused): what no element of it is, the
// focused one is not either.
std::optional<FocusRole> roleOfWholeWindow(BusConnection& bus, const ObjectRef& window,
                                           Deadline deadline) {
  FocusRole role;
  std::vector<ObjectRef> level{window};
  size_t seen = 1;
  for (size_t depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth || millisecondsLeft(deadline) == 0) return std::nullopt;
    std::vector<Message> calls;
    for (const ObjectRef& o : level)
      for (const char* method : {"GetRole", "GetState", "GetChildren"})
        calls.push_back(accessibleCall(o, method));
    std::vector<Message> replies = callAll(bus, calls, deadline);
    std::vector<ObjectRef> next;
    for (size_t k = 0; k < level.size(); ++k) {
      std::optional<uint32_t> r = readUint32(replies[3 * k]);
      std::optional<std::vector<uint32_t>> states = readUint32Array(replies[3 * k + 1]);
      std::optional<std::vector<ObjectRef>> children = readObjectArray(replies[3 * k + 2]);
      if (!r || !states || !children) return std::nullopt;
      role.secure = role.secure || *r == kRolePasswordText;
      role.terminal = role.terminal || *r == kRoleTerminal;
      // What is hidden cannot hold the focus; the window itself is walked
      // whatever it says of itself.
      if (depth > 0 && !hasState(*states, kStateShowing) && !hasState(*states, kStateVisible))
        continue;
      seen += children->size();
      if (seen > kMaxElements) return std::nullopt;
      for (ObjectRef& child : *children) next.push_back(std::move(child));
    }
    level = std::move(next);
  }
  return role;
}

FocusSearch focusedPath(BusConnection& bus, const ObjectRef& window, Deadline deadline) {
  if (implements(bus, window, kCollection, deadline)) {
    std::optional<ObjectRef> focused = focusedByCollection(bus, window, deadline);
    if (!focused) return {};
    if (*focused == ObjectRef{}) return {true, std::nullopt};
    std::optional<std::vector<ObjectRef>> path = climb(bus, window, *focused, deadline);
    return {path.has_value(), std::move(path)};
  }
  return focusedByWalk(bus, window, deadline);
}

// Any password field or terminal on the path counts: the focus may sit on
// a part inside one (the text of GTK 4's password entry, say).
std::optional<FocusRole> roleOfPath(BusConnection& bus, const std::vector<ObjectRef>& path,
                                    Deadline deadline) {
  FocusRole role;
  for (const Message& reply : askEach(bus, path, "GetRole", deadline)) {
    std::optional<uint32_t> r = readUint32(reply);
    if (!r) return std::nullopt;
    role.secure = role.secure || *r == kRolePasswordText;
    role.terminal = role.terminal || *r == kRoleTerminal;
  }
  return role;
}

// Nothing of the application's marked focused: what no visible part of any
// of its windows is, the focus is not either; a password field or a
// terminal anywhere leaves it unknown.
std::optional<FocusRole> roleOfWholeWindows(BusConnection& bus,
                                            const std::vector<ObjectRef>& windows,
                                            Deadline deadline) {
  for (const ObjectRef& window : windows) {
    std::optional<FocusRole> whole = roleOfWholeWindow(bus, window, deadline);
    if (!whole || whole->secure || whole->terminal) return std::nullopt;
  }
  return FocusRole{};
}

// The focused element of the first active window that has one. With none
// marked in any of them, searched to the end, the keys still go to the
// application (the desktop's receiver check holds them to it): an open
// menu holding the keyboard takes the focus state from the field it was
// opened over. Then every window of the application counts, as where no
// window is active.
std::optional<FocusRole> roleInActiveWindow(BusConnection& bus, const std::vector<ObjectRef>& active,
                                            const std::vector<ObjectRef>& all, Deadline deadline) {
  bool complete = true;
  for (const ObjectRef& window : active) {
    FocusSearch found = focusedPath(bus, window, deadline);
    if (found.path) return roleOfPath(bus, *found.path, deadline);
    complete = complete && found.complete;
  }
  if (!complete) return std::nullopt;
  return roleOfWholeWindows(bus, all, deadline);
}

// Where the toolkit marks no window active (GTK 4 while a modal dialog is
// up), the focus may be in any window: every focused element found counts,
// since a stale one in the window behind must not vouch for the dialog's.
// Where none is marked focused at all, everything the windows hold counts:
// the keys go to one of them (the desktop's own receiver check holds them
// to this process), so the focus is no password field or terminal when
// none of them holds one; when one does, the focus may be there or not,
// which is not knowing it.
std::optional<FocusRole> roleWithoutActiveWindow(BusConnection& bus,
                                                 const std::vector<ObjectRef>& windows,
                                                 Deadline deadline) {
  if (windows.empty()) return std::nullopt;
  FocusRole role;
  bool found = false;
  auto add = [&role](const FocusRole& more) {
    role.secure = role.secure || more.secure;
    role.terminal = role.terminal || more.terminal;
  };
  for (const ObjectRef& window : windows) {
    FocusSearch search = focusedPath(bus, window, deadline);
    // A window not searched to the end may hide the real focus.
    if (!search.complete) return std::nullopt;
    if (!search.path) continue;
    std::optional<FocusRole> more = roleOfPath(bus, *search.path, deadline);
    if (!more) return std::nullopt;
    add(*more);
    found = true;
  }
  if (found) return role;
  return roleOfWholeWindows(bus, windows, deadline);
}

// A Component call at a screen point.
Message pointCall(const ObjectRef& object, const char* method, int32_t x, int32_t y) {
  constexpr uint32_t kScreenCoordinates = 0;
  Message m = methodCall(object.bus, object.path, kComponent, method);
  addInt32(m, x);
  addInt32(m, y);
  addUint32(m, kScreenCoordinates);
  return m;
}

// The way from `window` down to the deepest element at the point, one
// child at a time; empty when an answer is missing or the way is too deep.
std::optional<std::vector<ObjectRef>> pathAt(BusConnection& bus, const ObjectRef& window,
                                             int32_t x, int32_t y, Deadline deadline) {
  std::vector<ObjectRef> path{window};
  for (;;) {
    if (path.size() > kMaxDepth) return std::nullopt;
    std::optional<ObjectRef> child =
        readObject(bus.call(pointCall(path.back(), "GetAccessibleAtPoint", x, y), deadline));
    if (!child) return std::nullopt;
    // AT-SPI's null reference, or an element that names itself: the end.
    if (child->path.empty() || child->path.ends_with("/null") || *child == path.back())
      return path;
    path.push_back(std::move(*child));
  }
}

}  // namespace

Accessibility::Accessibility() = default;
Accessibility::~Accessibility() = default;

BusConnection* Accessibility::session(Deadline deadline) {
  if (session_ && session_->connected()) return session_.get();
  session_.reset();
  if (std::optional<std::string> address = sessionAddress())
    session_ = BusConnection::open(*address, deadline);
  return session_.get();
}

void Accessibility::dropAtspi() {
  atspi_.reset();
  atspiGenuine_ = false;
  registry_.clear();
  watch_.lost();
  subscribed_ = false;
}

BusConnection* Accessibility::atspi(Deadline deadline) {
  if (atspi_ && atspi_->connected()) return atspi_.get();
  dropAtspi();
  BusConnection* s = session(deadline);
  if (!s) return nullptr;
  // The address is asked of the very connection whose program was
  // checked: the name may change hands meanwhile, its owner's name cannot.
  std::optional<std::string> launcher = ownerOf(*s, kLauncher, deadline);
  std::optional<std::string> address;
  if (launcher)
    address = readString(
        s->call(methodCall(*launcher, kLauncherPath, kLauncher, "GetAddress"), deadline));
  if (!address) {
    session_.reset();  // a session bus that does not answer is tried afresh next time
    return nullptr;
  }
  std::optional<uint32_t> launcherPid = processOf(*s, *launcher, deadline);
  atspi_ = BusConnection::open(*address, deadline);
  if (!atspi_) return nullptr;
  std::optional<uint32_t> daemon = atspi_->peerPid();
  atspiGenuine_ = launcherPid && runsOneOf(*launcherPid, kLauncherPrograms) && daemon &&
                  runsOneOf(*daemon, kBusPrograms);
  // From the first, so that the applications know of it well before the
  // first reading (see focusedRole).
  if (atspiGenuine_)
    if (std::optional<std::string> registry = genuineRegistry(*atspi_, deadline))
      subscribe(*atspi_, *registry, deadline);
  return atspi_.get();
}

std::optional<std::string> Accessibility::genuineRegistry(BusConnection& bus, Deadline deadline) {
  std::optional<std::string> owner = ownerOf(bus, kRegistry, deadline);
  if (!owner) {
    // Not started yet: a call to it has the bus start it.
    bus.call(accessibleCall({kRegistry, kRootPath}, "GetChildren"), deadline);
    owner = ownerOf(bus, kRegistry, deadline);
  }
  if (!owner) return std::nullopt;
  // A bus never gives a unique name out twice: one found to be the
  // registry's stays so for as long as it exists.
  if (*owner == registry_) return owner;
  std::optional<uint32_t> pid = processOf(bus, *owner, deadline);
  if (!pid || !runsOneOf(*pid, kRegistryPrograms)) return std::nullopt;
  registry_ = *owner;
  return owner;
}

Accessibility::Reach Accessibility::reach(std::chrono::milliseconds budget) {
  Deadline deadline = Clock::now() + budget;
  // A step that failed with its time up found no answer: that says
  // nothing of what the answer would have been.
  auto failed = [&deadline](Reach reach) {
    return millisecondsLeft(deadline) == 0 ? Reach::noAnswer : reach;
  };
  BusConnection* s = session(deadline);
  if (!s) return failed(Reach::noSessionBus);
  std::optional<bool> enabled =
      readBoolean(s->call(getProperty(kLauncher, kLauncherPath, kStatus, "IsEnabled"), deadline));
  if (!enabled) {
    const bool answers = s->connected();
    session_.reset();
    return failed(answers ? Reach::noLauncher : Reach::noSessionBus);
  }
  if (!*enabled) return Reach::switchedOff;
  BusConnection* a = atspi(deadline);
  if (!a) return failed(Reach::noRegistry);
  // The registry is where applications announce themselves: without it
  // no focus can be read.
  if (!a->call(accessibleCall({kRegistry, kRootPath}, "GetChildren"), deadline)) {
    dropAtspi();
    return failed(Reach::noRegistry);
  }
  if (!atspiGenuine_) return Reach::notGenuine;
  return genuineRegistry(*a, deadline) ? Reach::ready : failed(Reach::notGenuine);
}

void Accessibility::enable(std::chrono::milliseconds budget) {
  Deadline deadline = Clock::now() + budget;
  BusConnection* s = session(deadline);
  if (!s) return;
  if (!s->call(setBoolean(kLauncher, kLauncherPath, kStatus, "IsEnabled", true), deadline))
    session_.reset();
}

std::optional<FocusRole> Accessibility::focusedRole(int32_t pid, std::chrono::milliseconds budget) {
  Deadline deadline = Clock::now() + budget;
  const bool subscribedBefore = subscribed_ && atspi_ && atspi_->connected();
  BusConnection* bus = atspi(deadline);
  // What a stand-in bus says of the focus is no reading of it, nor what
  // a stand-in registry lists on the genuine one: events it takes for the
  // applications it passes to none of them.
  if (!bus || !atspiGenuine_) return std::nullopt;
  const std::optional<std::string> registry = genuineRegistry(*bus, deadline);
  if (!registry) return std::nullopt;
  // The registry passes a registration on to the applications in a signal
  // of its own, which may reach them after they answered us: a
  // registration made before an earlier call has reached them by now, one
  // made just now may not have, so this reading carries no mark.
  if (subscribedBefore && subscribed_) watch_.live();
  else if (!subscribed_) subscribe(*bus, *registry, deadline);
  // Whatever came in so far counts before the mark, not after it.
  bus->drain();
  const uint64_t mark = watch_.mark();
  std::vector<ObjectRef> apps = applicationsOf(*bus, *registry, pid, deadline);
  if (apps.empty() && !bus->connected()) dropAtspi();
  for (const ObjectRef& app : apps) {
    const AppWindows windows = windowsOf(*bus, app, deadline);
    // Without an active window, a modal one on screen takes the keys: the
    // toolkit lets no other window of the application have them meanwhile
    // (and the walk stays within the dialog, inside the time bound).
    const std::vector<ObjectRef>& unmarked = windows.modal.empty() ? windows.all : windows.modal;
    std::optional<FocusRole> role = windows.active.empty()
                                        ? roleWithoutActiveWindow(*bus, unmarked, deadline)
                                        : roleInActiveWindow(*bus, windows.active, windows.all,
                                                             deadline);
    if (!role) continue;
    // An answer that came after the budget is not one to act on.
    if (millisecondsLeft(deadline) == 0) return std::nullopt;
    role->mark = mark;
    markedApps_.clear();
    for (const ObjectRef& a : apps) markedApps_.push_back(a.bus);
    return role;
  }
  return std::nullopt;
}

// Every window that says it holds the point counts: which of them is on
// top is not told here, and a window that is not could still take the
// paste when it is raised. The desktop holds the event to the process.
std::optional<FocusRole> Accessibility::roleAt(int32_t pid, int32_t x, int32_t y,
                                               std::chrono::milliseconds budget) {
  Deadline deadline = Clock::now() + budget;
  BusConnection* bus = atspi(deadline);
  if (!bus || !atspiGenuine_) return std::nullopt;
  // Only the system's registry may say which applications there are.
  const std::optional<std::string> registry = genuineRegistry(*bus, deadline);
  if (!registry) return std::nullopt;
  FocusRole role;
  bool found = false;
  for (const ObjectRef& app : applicationsOf(*bus, *registry, pid, deadline)) {
    const AppWindows windows = windowsOf(*bus, app, deadline);
    std::vector<Message> calls;
    for (const ObjectRef& w : windows.all) calls.push_back(pointCall(w, "Contains", x, y));
    const std::vector<Message> holds = callAll(*bus, calls, deadline);
    for (size_t i = 0; i < windows.all.size(); ++i) {
      std::optional<bool> inside = readBoolean(holds[i]);
      if (!inside) return std::nullopt;
      if (!*inside) continue;
      std::optional<std::vector<ObjectRef>> path = pathAt(*bus, windows.all[i], x, y, deadline);
      if (!path) return std::nullopt;
      std::optional<FocusRole> more = roleOfPath(*bus, *path, deadline);
      if (!more) return std::nullopt;
      role.secure = role.secure || more->secure;
      role.terminal = role.terminal || more->terminal;
      found = true;
    }
  }
  // An answer that came after the budget is not one to act on.
  if (!found || millisecondsLeft(deadline) == 0) return std::nullopt;
  return role;
}

void Accessibility::subscribe(BusConnection& bus, const std::string& registry,
                              Deadline deadline) {
  subscribed_ = false;
  bus.onSignal([this](DBusMessage& m) {
    if (dbus_message_is_signal(&m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
      watch_.lost();  // the registry changed hands: registrations are gone
      subscribed_ = false;
    } else if (dbus_message_has_interface(&m, kEventObject) ||
               dbus_message_has_interface(&m, kEventWindow) ||
               dbus_message_has_interface(&m, kEventFocus)) {
      watch_.changed();
    }
  });
  std::vector<Message> calls;
  for (const char* rule : kFocusMatches) {
    Message m = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
    addString(m, rule);
    calls.push_back(std::move(m));
  }
  for (const char* event : kFocusEvents) {
    Message m = methodCall(registry, kRegistryPath, kRegistry, "RegisterEvent");
    addString(m, event);
    calls.push_back(std::move(m));
  }
  for (const Message& reply : callAll(bus, calls, deadline))
    if (!reply) return;
  subscribed_ = true;
}

bool Accessibility::unchangedSince(uint64_t mark, std::chrono::milliseconds budget) {
  if (mark == FocusWatch::kNoMark || markedApps_.empty()) return false;
  // Never a new connection here: events sent before it existed are lost.
  if (!atspi_ || !atspi_->connected() || !atspiGenuine_) return false;
  const Deadline deadline = Clock::now() + std::min<std::chrono::milliseconds>(budget, kConfirmBudget);
  std::vector<Message> pings;
  for (const std::string& name : markedApps_)
    pings.push_back(methodCall(name, "/", DBUS_INTERFACE_PEER, "Ping"));
  bool answered = true;
  for (const Message& reply : callAll(*atspi_, pings, deadline)) answered = answered && reply;
  atspi_->drain();
  watch_.confirmed(answered);
  return watch_.unchangedSince(mark);
}
