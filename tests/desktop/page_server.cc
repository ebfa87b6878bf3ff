/*
 * Serves one HTML page and records POSTed log lines over HTTP on the loopback interface, from a
 * background thread. The constructor binds a port and starts serve(), which polls the listener
 * every 100 ms so it notices stopping_, and handles one connection at a time through answer().
 * answer() reads the headers and body, appends the body of a "/log" POST to the log file, and
 * closes the connection after one response.
 */
#include "page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

PageServer::PageServer(std::string html, std::filesystem::path log)
    : html_(std::move(html)), log_(std::move(log)) {
  // sin_port stays 0, so the kernel picks a free port and getsockname reads it back. On any
  // failure no thread starts, port_ stays 0 and url() returns "".
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
  // serve() sees the flag within its 100 ms poll, but only after any answer() in progress, which
  // can wait up to a second per read.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::string PageServer::url() const {
  return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/" : "";
}

void PageServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    close(client);
  }
}

void PageServer::answer(int client) {
  std::string request;
  char buffer[8192];
  size_t headerEnd = std::string::npos;
  size_t wanted = 0;
  // Headers, then as much body as Content-Length says; a client that
  // stalls for a second is dropped.
  for (;;) {
    // A request is complete once the header, the 4-byte blank line and the body are in: for
    // headerEnd 100 and Content-Length 12, that is 116 bytes.
    if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + wanted) break;
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return;
    ssize_t n = read(client, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, n);
    if (headerEnd == std::string::npos &&
        (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
      size_t at = request.find("Content-Length:");
      if (at == std::string::npos) at = request.find("content-length:");
      // The number starts 15 characters in, just past the colon; strtoul skips the space. It
      // counts only inside the headers.
      if (at != std::string::npos && at < headerEnd)
        wanted = std::strtoul(request.c_str() + at + 15, nullptr, 10);
    }
  }
  std::string response;
  // rfind at position 0 tests for a prefix.
  if (request.rfind("POST /log", 0) == 0) {
    std::ofstream(log_, std::ios::app) << request.substr(headerEnd + 4, wanted) << "\n";
    response = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  } else if (request.rfind("GET / ", 0) == 0) {
    response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
               std::to_string(html_.size()) + "\r\nConnection: close\r\n\r\n" + html_;
  } else {
    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  // Write is repeated until the whole response has gone, since it may send only part of it.
  for (size_t sent = 0; sent < response.size();) {
    ssize_t n = write(client, response.data() + sent, response.size() - sent);
    if (n <= 0) return;
    sent += n;
  }
}
