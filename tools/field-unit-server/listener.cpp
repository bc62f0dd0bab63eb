#include "tools/field-unit-server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace fieldunitserver {

namespace {

sockaddr_in Address(const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}

}  // namespace

Listener::Listener(std::string address, std::uint16_t port)
    : address_(std::move(address)), port_(port) {
  Listen();
}

desk::UniqueFd Listener::Bound(bool nonblocking) const {
  const std::string where = address_ + ":" + std::to_string(port_);
  const auto fail = [&](const std::string& what) {
    return std::system_error(errno, std::generic_category(), "fieldsim: " + what + " " + where);
  };
  const int type = SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0);
  desk::UniqueFd fd(socket(AF_INET, type, 0));
  if (!fd) throw fail("socket for");
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa = Address(address_, port_);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw fail("bind");
  return fd;
}

void Listener::Listen() {
  if (listening()) return;
  hold_fd_.Reset();  // lets go of the held port, to listen on it again
  desk::UniqueFd fd = Bound(true);
  if (listen(fd.get(), SOMAXCONN) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "fieldsim: listen " + address_ + ":" + std::to_string(port_));
  }
  if (port_ == 0) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      throw std::system_error(errno, std::generic_category(),
                              "fieldsim: getsockname " + address_ + ":0");
    }
    port_ = ntohs(sa.sin_port);
  }
  listen_fd_ = std::move(fd);
}

void Listener::Refuse() {
  listen_fd_.Reset();  // un-accepted connections in the backlog are reset
  if (hold_fd_) return;
  // A socket bound to the port without listening makes connect() fail with
  // ECONNREFUSED as a closed port does, and keeps another server (a test
  // beside this one asking for a free port) from taking the port meanwhile.
  try {
    hold_fd_ = Bound(false);
  } catch (const std::system_error&) {
    // The port is still refused, only no longer held.
  }
}

desk::UniqueFd Listener::Accept() const {
  desk::UniqueFd fd(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (fd) {
    const int on = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

}  // namespace fieldunitserver
