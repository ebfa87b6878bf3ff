/*
 * Wraps libdbus so that every wait on a bus ends at a caller's deadline. A connection is opened
 * with open, which registers it by sending Hello itself; calls then go out with send and come back
 * through await, or both at once through call. The polling loop in await, and drain, are what hand
 * incoming signals to the handler set by onSignal. Messages are built with methodCall, getProperty
 * and setBoolean plus the add functions, and the read functions unpack a reply's first argument,
 * unwrapping a property's variant. Any failure surfaces as an empty pointer or an empty optional
 * rather than as an error.
 */
#include "platform/linux/dbus_bus.h"

#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait for the bus, so the deadline is checked often.
constexpr int kPollSlice = 50;

// libdbus locks its connections only once told to; the focus read and the
// permission query may come from different threads.
void initThreads() {
  // call_once has the first of several concurrent callers do the setup while the others wait for
  // it to finish.
  static std::once_flag once;
  std::call_once(once, [] { dbus_threads_init_default(); });
}

// The first argument, or what its variant holds.
bool firstValue(const Message& reply, DBusMessageIter& value) {
  // An empty reply, from a failed call, counts as having no value, so every reader below returns
  // empty for it.
  if (!reply) return false;
  DBusMessageIter args;
  if (!dbus_message_iter_init(reply.get(), &args)) return false;
  // Properties.Get answers with a variant and a plain method answers with the value itself; either
  // way, value ends up on the value.
  if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&args, &value);
  } else {
    value = args;
  }
  return true;
}

// Reads one (so) struct, a bus name then an object path; any other layout gives false and leaves
// out untouched, and the caller's iterator is not advanced.
bool readObjectAt(DBusMessageIter& structure, ObjectRef& out) {
  if (dbus_message_iter_get_arg_type(&structure) != DBUS_TYPE_STRUCT) return false;
  DBusMessageIter fields;
  dbus_message_iter_recurse(&structure, &fields);
  if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return false;
  const char* bus = nullptr;
  dbus_message_iter_get_basic(&fields, &bus);
  if (!dbus_message_iter_next(&fields) ||
      dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH)
    return false;
  const char* path = nullptr;
  dbus_message_iter_get_basic(&fields, &path);
  // The strings point into the message, so they are copied here while the reply is still alive.
  out = ObjectRef{bus, path};
  return true;
}

// Each element of an array of basic values of one type.
template <class T>
std::optional<std::vector<T>> readBasicArray(const Message& reply, int type) {
  DBusMessageIter value;
  if (!firstValue(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&value) != type)
    return std::nullopt;
  DBusMessageIter element;
  dbus_message_iter_recurse(&value, &element);
  std::vector<T> out;
  // The loop stops at the array's end, where the type reads as invalid; an empty array gives an
  // empty vector, not empty.
  while (dbus_message_iter_get_arg_type(&element) == type) {
    // libdbus hands out a string as a pointer into the message, so strings are read as const char*
    // and copied into std::string at once; other types are read straight into T.
    typename std::conditional<std::is_same_v<T, std::string>, const char*, T>::type item{};
    dbus_message_iter_get_basic(&element, &item);
    out.push_back(T(item));
    dbus_message_iter_next(&element);
  }
  return out;
}

template <class T>
std::optional<T> readBasic(const Message& reply, int type) {
  DBusMessageIter value;
  if (!firstValue(reply, value) || dbus_message_iter_get_arg_type(&value) != type)
    return std::nullopt;
  T item{};
  dbus_message_iter_get_basic(&value, &item);
  return item;
}

}  // namespace

int millisecondsLeft(Deadline deadline) {
  // duration_cast truncates, so less than one millisecond left already counts as 0, and a passed
  // deadline's negative count is clamped to 0: every caller reads 0 as out of time.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

void PendingRelease::operator()(DBusPendingCall* p) const {
  // Releasing a call also cancels it, so a call given up at its deadline is no longer waited on by
  // the connection.
  dbus_pending_call_cancel(p);
  dbus_pending_call_unref(p);
}

std::unique_ptr<BusConnection> BusConnection::open(const std::string& address, Deadline deadline) {
  initThreads();
  // An already spent deadline gives nothing before any connection is attempted.
  if (millisecondsLeft(deadline) == 0) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
  dbus_error_free(&error);
  if (!c) return nullptr;
  // A bus that goes away must never end the helper.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // From here the BusConnection owns c, so an early return below closes and releases it through
  // the destructor.
  std::unique_ptr<BusConnection> connection(new BusConnection(c));
  // Registering ourselves by hand rather than through dbus_bus_register,
  // which would wait for the bus without a limit of ours.
  Message hello = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  // The bus answers Hello with the unique name it gave us; libdbus must be told that name before
  // it treats the connection as registered.
  std::optional<std::string> name = readString(connection->call(hello, deadline));
  if (!name || !dbus_bus_set_unique_name(c, name->c_str())) return nullptr;
  return connection;
}

BusConnection::~BusConnection() {
  // The filter is removed only if onSignal added it, so no later dispatch calls into a destroyed
  // object.
  if (filtering_) dbus_connection_remove_filter(c_, &BusConnection::filter, this);
  // A private connection must be closed by its owner before its last reference is dropped.
  dbus_connection_close(c_);
  dbus_connection_unref(c_);
}

DBusHandlerResult BusConnection::filter(DBusConnection*, DBusMessage* message, void* self) {
  auto* connection = static_cast<BusConnection*>(self);
  // Method returns and errors pass through untouched, to be collected by await.
  if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL && connection->onSignal_)
    connection->onSignal_(*message);
  // Others may want it too (libdbus's own disconnect handling).
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void BusConnection::onSignal(SignalHandler handler) {
  // A later call only replaces the handler: the filter is added once, and if adding fails
  // filtering_ stays false so the next call tries again.
  onSignal_ = std::move(handler);
  if (!filtering_) filtering_ = dbus_connection_add_filter(c_, &BusConnection::filter, this, nullptr);
}

void BusConnection::drain() {
  if (!connected()) return;
  // A zero timeout reads and writes only what is ready now; the dispatch loop then passes every
  // queued message through filter in turn.
  dbus_connection_read_write(c_, 0);
  while (dbus_connection_dispatch(c_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
}

bool BusConnection::connected() const { return dbus_connection_get_is_connected(c_); }

// libdbus learns its peer's credentials only as a server; a client asks
// the socket itself, which the kernel stamped when we connected.
std::optional<uint32_t> BusConnection::peerPid() const {
  int fd = -1;
  // Only a socket transport has a descriptor; without one, or with a pid that is not positive, the
  // result is empty.
  if (!dbus_connection_get_unix_fd(c_, &fd) || fd < 0) return std::nullopt;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
    return std::nullopt;
  return static_cast<uint32_t>(peer.pid);
}

PendingCall BusConnection::send(const Message& call, Deadline deadline) {
  int left = millisecondsLeft(deadline);
  // An empty message, such as a methodCall with an invalid name, a spent deadline or a lost
  // connection yields no pending call, which await then turns into an empty reply.
  if (!call || left == 0 || !connected()) return nullptr;
  DBusPendingCall* pending = nullptr;
  // No flush: it would wait for a stalled bus without a limit. The call
  // goes out while its reply is awaited.
  if (!dbus_connection_send_with_reply(c_, call.get(), &pending, left) || !pending) return nullptr;
  return PendingCall(pending);
}

Message BusConnection::await(PendingCall pending, Deadline deadline) {
  if (!pending) return nullptr;
  // Our own loop rather than dbus_pending_call_block, which waits without
  // a limit while the connection is still being authenticated.
  while (!dbus_pending_call_get_completed(pending.get())) {
    int left = millisecondsLeft(deadline);
    if (left == 0 || !connected()) return nullptr;
    // Each pass waits at most kPollSlice milliseconds before the deadline and the connection are
    // checked again, and signals that arrive meanwhile go through filter in the order received.
    dbus_connection_read_write_dispatch(c_, std::min(left, kPollSlice));
  }
  Message reply(dbus_pending_call_steal_reply(pending.get()));
  // An error reply, libdbus's own timeout error included, counts as no answer.
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
    return nullptr;
  return reply;
}

Message methodCall(const std::string& bus, const std::string& path, const char* interface,
                   const char* method) {
  // Both names are checked here before dbus_message_new_method_call sees them, so an invalid bus
  // name or path gives an empty message.
  if (!dbus_validate_bus_name(bus.c_str(), nullptr) || !dbus_validate_path(path.c_str(), nullptr))
    return nullptr;
  return Message(dbus_message_new_method_call(bus.c_str(), path.c_str(), interface, method));
}

void addString(const Message& m, const char* value) {
  // Each add does nothing on an empty message, so a chain of adds after a failed methodCall does
  // no harm and send later refuses the empty message.
  if (m) dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID);
}

void addInt32(const Message& m, int32_t value) {
  dbus_int32_t v = value;
  if (m) dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID);
}

void addUint32(const Message& m, uint32_t value) {
  dbus_uint32_t v = value;
  if (m) dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID);
}

Message getProperty(const std::string& bus, const std::string& path, const char* interface,
                    const char* property) {
  Message m = methodCall(bus, path, DBUS_INTERFACE_PROPERTIES, "Get");
  addString(m, interface);
  addString(m, property);
  return m;
}

Message setBoolean(const std::string& bus, const std::string& path, const char* interface,
                   const char* property, bool value) {
  Message m = methodCall(bus, path, DBUS_INTERFACE_PROPERTIES, "Set");
  if (!m) return m;
  addString(m, interface);
  addString(m, property);
  DBusMessageIter args, variant;
  dbus_bool_t v = value;
  // Set's third argument is a variant holding the boolean, which dbus_message_append_args cannot
  // build, hence the iterators.
  dbus_message_iter_init_append(m.get(), &args);
  dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &v);
  dbus_message_iter_close_container(&args, &variant);
  return m;
}

std::optional<std::string> readString(const Message& reply) {
  DBusMessageIter value;
  if (!firstValue(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING)
    return std::nullopt;
  const char* s = nullptr;
  dbus_message_iter_get_basic(&value, &s);
  return std::string(s);
}

std::optional<uint32_t> readUint32(const Message& reply) {
  return readBasic<dbus_uint32_t>(reply, DBUS_TYPE_UINT32);
}

std::optional<bool> readBoolean(const Message& reply) {
  // A boolean travels as an integer; any nonzero value is taken as true.
  std::optional<dbus_bool_t> b = readBasic<dbus_bool_t>(reply, DBUS_TYPE_BOOLEAN);
  if (!b) return std::nullopt;
  return *b != 0;
}

std::optional<std::vector<uint32_t>> readUint32Array(const Message& reply) {
  return readBasicArray<uint32_t>(reply, DBUS_TYPE_UINT32);
}

std::optional<std::vector<std::string>> readStringArray(const Message& reply) {
  return readBasicArray<std::string>(reply, DBUS_TYPE_STRING);
}

std::optional<ObjectRef> readObject(const Message& reply) {
  DBusMessageIter value;
  ObjectRef out;
  if (!firstValue(reply, value) || !readObjectAt(value, out)) return std::nullopt;
  return out;
}

std::optional<std::vector<ObjectRef>> readObjectArray(const Message& reply) {
  DBusMessageIter value;
  if (!firstValue(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY)
    return std::nullopt;
  DBusMessageIter element;
  dbus_message_iter_recurse(&value, &element);
  std::vector<ObjectRef> out;
  while (dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_STRUCT) {
    ObjectRef ref;
    // One malformed element fails the whole array rather than returning a shortened list.
    if (!readObjectAt(element, ref)) return std::nullopt;
    out.push_back(std::move(ref));
    dbus_message_iter_next(&element);
  }
  return out;
}
