#include "platform/sway/wayland_clients.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/linux/process_tree.h"
#include "platform/linux/program_names.h"

namespace {

// TCP's state numbers, which the kernel uses for unix sockets too.
constexpr uint8_t kEstablished = 1;

struct UnixSocket {
  uint32_t inode = 0;
  uint8_t state = 0;
  std::string name;
  uint32_t peer = 0;
};

// Every unix socket of this network namespace with its name and peer, as
// the kernel's socket diagnostics dump them (what `ss -x` shows).
std::optional<std::vector<UnixSocket>> unixSockets() {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = ~0u;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  if (send(fd, &ask, sizeof ask, 0) != sizeof ask) {
    close(fd);
    return std::nullopt;
  }
  std::vector<UnixSocket> sockets;
  std::vector<char> buffer(1 << 16);
  bool done = false, failed = false;
  while (!done && !failed) {
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      failed = true;
      break;
    }
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, static_cast<size_t>(n));
         h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        failed = true;
        break;
      }
      auto* m = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
      UnixSocket s;
      s.inode = m->udiag_ino;
      s.state = m->udiag_state;
      int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
      for (auto* a = reinterpret_cast<rtattr*>(m + 1); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == UNIX_DIAG_NAME) {
          // A path as bound: its length may count the terminating NUL.
          s.name.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
          while (!s.name.empty() && s.name.back() == '\0') s.name.pop_back();
        }
        else if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(uint32_t))
          std::memcpy(&s.peer, RTA_DATA(a), sizeof(uint32_t));
      }
      sockets.push_back(std::move(s));
    }
  }
  close(fd);
  if (failed) return std::nullopt;
  return sockets;
}

// Which process holds each of these socket inodes.
std::map<uint32_t, pid_t> holders(const std::set<uint32_t>& inodes) {
  std::map<uint32_t, pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    const std::string fds = std::string("/proc/") + e->d_name + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) continue;
    while (dirent* f = readdir(dir)) {
      char target[64];
      ssize_t n = readlinkat(dirfd(dir), f->d_name, target, sizeof target - 1);
      if (n <= 8) continue;
      target[n] = '\0';
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.contains(inode))
        found.emplace(static_cast<uint32_t>(inode), static_cast<pid_t>(pid));
    }
    closedir(dir);
  }
  closedir(proc);
  return found;
}

// The built-in table: programs that connect to the compositor without
// drawing anything over other windows (desktop portals, idle, output and
// power daemons, clipboard watchers, colour temperature, wallpaper).
bool quietProgram(const std::string& program) {
  static const std::set<std::string> kQuiet = {
      "xdg-desktop-portal", "xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk",
      "xdg-desktop-portal-gnome", "xdg-desktop-portal-kde",
      "swayidle", "kanshi", "wlsunset", "gammastep", "wlr-randr", "wl-paste", "wl-copy",
      "wl-clip-persist", "cliphist", "clipman", "swaybg", "wbg", "wpaperd", "shikane",
      "way-displays", "wlopm", "wl-gammarelay-rs", "sway-audio-idle-inhibit",
  };
  return kQuiet.contains(program);
}

}  // namespace

std::optional<std::set<pid_t>> socketClientPids(const std::string& path) {
  std::optional<std::vector<UnixSocket>> sockets = unixSockets();
  if (!sockets) return std::nullopt;
  std::set<uint32_t> peers, servers;
  for (const UnixSocket& s : *sockets)
    if (s.name == path && s.state == kEstablished && s.peer) {
      peers.insert(s.peer);
      servers.insert(s.inode);
    }
  std::set<uint32_t> all = peers;
  all.insert(servers.begin(), servers.end());
  std::map<uint32_t, pid_t> held = holders(all);
  std::set<pid_t> listening;
  for (uint32_t inode : servers)
    if (auto it = held.find(inode); it != held.end()) listening.insert(it->second);
  std::set<pid_t> clients;
  for (uint32_t inode : peers) {
    auto it = held.find(inode);
    // A connection whose holder cannot be found (another user's process,
    // or one that went away): counted as unknown, never as harmless.
    clients.insert(it == held.end() ? pid_t{-1} : it->second);
  }
  for (pid_t pid : listening) clients.erase(pid);
  return clients;
}

std::optional<std::string> waylandSocketPath() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return std::nullopt;
  std::string display = name;
  if (display.front() == '/') return display;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  return std::string(runtime) + "/" + display;
}

bool trustedClient(const std::string& program, const std::string& trustedList) {
  if (program.empty()) return false;
  if (quietProgram(program)) return true;
  std::stringstream names(trustedList);
  std::string name;
  while (std::getline(names, name, ','))
    if (name == program) return true;
  return false;
}

std::vector<UnseenClient> unseenClients(const std::set<pid_t>& clients, const std::set<pid_t>& seen,
                                        pid_t self, std::optional<pid_t> compositor,
                                        const std::string& trustedList) {
  std::vector<UnseenClient> unseen;
  for (pid_t pid : clients) {
    if (pid == self || pid == compositor || seen.contains(pid)) continue;
    UnseenClient c{pid, {}};
    if (pid > 0)
      if (std::optional<std::string> exe = executableOfPid(pid)) c.program = baseName(*exe);
    if (!trustedClient(c.program, trustedList)) unseen.push_back(std::move(c));
  }
  return unseen;
}
