// A plain TCP connection to the simulator that sends Modbus requests and
// reads the answers as they arrive, byte for byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "unidata/unique_fd.h"

namespace fieldunitserver_test {

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ && connect(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  bool connected() const { return connected_; }

  struct Answer {
    std::size_t first_chunk = 0;  // bytes the first recv() returned
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds elapsed{0};  // from the request sent
  };

  // Sends a read of one holding register by unit 1.
  bool SendRead(std::uint16_t transaction, int address) {
    const std::uint8_t request[12] = {static_cast<std::uint8_t>(transaction >> 8),
                                      static_cast<std::uint8_t>(transaction),
                                      0,
                                      0,
                                      0,
                                      6,
                                      1,
                                      3,
                                      static_cast<std::uint8_t>(address >> 8),
                                      static_cast<std::uint8_t>(address),
                                      0,
                                      1};
    sent_ = std::chrono::steady_clock::now();
    return send(fd_.get(), request, sizeof request, MSG_NOSIGNAL) == sizeof request;
  }

  // Sends `bytes` as they are: a hand-built request.
  bool Send(const std::vector<std::uint8_t>& bytes) {
    sent_ = std::chrono::steady_clock::now();
    return send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // True once the server has closed the connection (end of file or reset),
  // false if it is still open after `wait` or sent bytes instead.
  bool WaitClosed(std::chrono::milliseconds wait) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
    std::uint8_t byte;
    return recv(fd_.get(), &byte, 1, 0) <= 0;
  }

  // Collects one whole answer (the MBAP length says how long it is),
  // waiting at most `wait` for each piece.
  Answer Receive(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
    Answer answer;
    std::size_t want = 7;  // the MBAP header, then what its length field says
    while (answer.bytes.size() < want) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(wait.count())) != 1) break;
      std::uint8_t chunk[64];
      const ssize_t n = recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n <= 0) break;
      if (answer.first_chunk == 0) answer.first_chunk = static_cast<std::size_t>(n);
      answer.bytes.insert(answer.bytes.end(), chunk, chunk + n);
      if (answer.bytes.size() >= 7)
        want = 6u + static_cast<unsigned>(answer.bytes[4] << 8 | answer.bytes[5]);
    }
    answer.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent_);
    return answer;
  }

  Answer ReadRegister(std::uint16_t transaction, int address) {
    if (!SendRead(transaction, address)) return {};
    return Receive();
  }

 private:
  unidata::UniqueFd fd_;
  bool connected_ = false;
  std::chrono::steady_clock::time_point sent_;
};

}  // namespace fieldunitserver_test
