#pragma once

// A small client of one D-Bus bus on libdbus, with a deadline on everything
// that waits: a bus that stops answering costs its caller the time left,
// never more. Nothing here runs a main loop or starts a bus.

#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left until the deadline; 0 once it has passed.
int millisecondsLeft(Deadline deadline);

struct MessageRelease {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageRelease>;

// A call on its way: its reply, or an error once its time is up.
struct PendingRelease {
  void operator()(DBusPendingCall* p) const;
};
using PendingCall = std::unique_ptr<DBusPendingCall, PendingRelease>;

// An object on a bus, as AT-SPI names its accessibles.
struct ObjectRef {
  std::string bus;
  std::string path;
  bool operator==(const ObjectRef&) const = default;
};

class BusConnection {
 public:
  // A private connection, registered with the bus; empty when the bus
  // cannot be reached or does not welcome us before the deadline.
  static std::unique_ptr<BusConnection> open(const std::string& address, Deadline deadline);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  bool connected() const;
  // The process at the other end of the connection, as the kernel told
  // it when we connected; empty when the transport does not say (TCP).
  std::optional<uint32_t> peerPid() const;
  // Sends a call that must be answered before the deadline; empty when it
  // could not be sent.
  PendingCall send(const Message& call, Deadline deadline);
  // The method return of a sent call; empty for an error, a lost
  // connection, or no answer by the deadline.
  Message await(PendingCall pending, Deadline deadline);
  Message call(const Message& call, Deadline deadline) {
    return await(send(call, deadline), deadline);
  }
  // Every signal that comes in from now on is shown to `handler`, in the
  // order the bus delivered it, whenever the connection reads (any await,
  // and drain): a sender's signals and replies come in the order it sent
  // them, so a reply awaited has its sender's earlier signals shown first.
  using SignalHandler = std::function<void(DBusMessage&)>;
  void onSignal(SignalHandler handler);
  // Shows what has already arrived to the handler, without waiting.
  void drain();

 private:
  explicit BusConnection(DBusConnection* c) : c_(c) {}
  static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* self);
  DBusConnection* c_;
  SignalHandler onSignal_;
  bool filtering_ = false;
};

// A method call; the arguments are appended with the add functions below.
Message methodCall(const std::string& bus, const std::string& path, const char* interface,
                   const char* method);
void addString(const Message& m, const char* value);
void addInt32(const Message& m, int32_t value);
void addUint32(const Message& m, uint32_t value);
// A org.freedesktop.DBus.Properties.Set of a boolean.
Message setBoolean(const std::string& bus, const std::string& path, const char* interface,
                   const char* property, bool value);
// A org.freedesktop.DBus.Properties.Get.
Message getProperty(const std::string& bus, const std::string& path, const char* interface,
                    const char* property);

// Readers of a reply's first argument (a property's variant unwrapped);
// empty when the reply holds something else.
std::optional<std::string> readString(const Message& reply);
std::optional<uint32_t> readUint32(const Message& reply);
std::optional<bool> readBoolean(const Message& reply);
std::optional<std::vector<uint32_t>> readUint32Array(const Message& reply);
std::optional<std::vector<std::string>> readStringArray(const Message& reply);
std::optional<ObjectRef> readObject(const Message& reply);
std::optional<std::vector<ObjectRef>> readObjectArray(const Message& reply);
