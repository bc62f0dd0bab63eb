// A plain loopback HTTP client for the page's server: sends bytes as they
// are and reads what comes back, every wait bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "unidata/unique_fd.h"

namespace livepage_test {

class HttpClient {
 public:
  // `receive_buffer` > 0 makes the kernel's buffer small, for a client that
  // reads nothing.
  explicit HttpClient(std::uint16_t port, int receive_buffer = 0)
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) {
      setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ && connect(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  bool Connected() const { return connected_; }

  bool Send(const std::string& text) {
    return send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
  }

  // What arrives until the server closes, `until` is read, or `wait` passes
  // without a byte.
  std::string Read(std::chrono::milliseconds wait, const std::string& until = {}) {
    std::string text;
    for (;;) {
      if (!until.empty() && text.find(until) != std::string::npos) return text;
      pollfd p{fd_.get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(wait.count())) != 1) return text;
      char chunk[4096];
      const ssize_t n = recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n <= 0) {
        closed_ = true;
        return text;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whether the server closed the connection in a Read.
  bool Closed() const { return closed_; }

  // Drains the connection until the server closes it, reading at most
  // `limit` bytes; true when it closed.
  bool ReadToClose(std::chrono::milliseconds wait, std::size_t limit) {
    std::size_t total = 0;
    while (!closed_ && total < limit) {
      const std::string got = Read(wait, "\n");
      if (got.empty() && !closed_) return false;
      total += got.size();
    }
    return closed_;
  }

 private:
  unidata::UniqueFd fd_;
  bool connected_ = false;
  bool closed_ = false;
};

// "GET PATH HTTP/1.1" with the Host and any further header lines.
inline std::string Request(const std::string& method, const std::string& path,
                           const std::string& host, const std::string& more = {}) {
  return method + " " + path + " HTTP/1.1\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") +
         more + "\r\n";
}

}  // namespace livepage_test
