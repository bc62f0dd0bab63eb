// The simulator's listening socket on one IPv4 address and port, which it
// can stop listening on while keeping the port its own (a refused
// connection, as from a unit that is down) and listen on again.
// Not synchronised: the server's accept thread alone uses it once started.
#pragma once

#include <cstdint>
#include <string>

#include "tools/desk/unique_fd.h"

namespace fieldunitserver {

class Listener {
 public:
  // Binds and listens on `address` (dotted IPv4) and `port` (0: a free
  // one). Throws std::system_error with the address and port in the message.
  Listener(std::string address, std::uint16_t port);

  std::uint16_t port() const { return port_; }  // the bound port
  bool listening() const { return static_cast<bool>(listen_fd_); }
  int fd() const { return listen_fd_.get(); }  // -1 while refusing

  // Connections are refused from now on; the port stays bound.
  void Refuse();
  // Listens again on the same port; throws std::system_error as above.
  void Listen();
  // The next connection waiting, as a blocking socket with TCP_NODELAY;
  // none (errno says why: EAGAIN for an empty backlog) otherwise.
  desk::UniqueFd Accept() const;

 private:
  desk::UniqueFd Bound(bool nonblocking) const;

  const std::string address_;
  std::uint16_t port_;
  desk::UniqueFd listen_fd_;
  desk::UniqueFd hold_fd_;  // bound, not listening, while refusing
};

}  // namespace fieldunitserver
