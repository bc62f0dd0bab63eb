#include "tools/field-unit-server/frame_reader.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace fieldunitserver {
namespace {

// A read of 4 holding registers from 10 by unit 1, MBAP length `length`.
std::vector<std::uint8_t> Request(std::uint8_t length = 6) {
  return {0, 7, 0, 0, 0, length, 1, 3, 0, 10, 0, 4};
}

// Both ends of a stream socket pair and a stop eventfd, closed at the end.
class Peer {
 public:
  Peer() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
    stop_ = eventfd(0, EFD_CLOEXEC);
  }
  ~Peer() {
    for (const int fd : {fds_[0], fds_[1], stop_}) {
      if (fd >= 0) close(fd);
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseSender() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  void Stop() {
    const std::uint64_t one = 1;
    ASSERT_EQ(write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  std::size_t Read(AduBuffer& adu, std::chrono::milliseconds idle_limit = std::chrono::minutes(1)) {
    return ReadRequestFrame(fds_[0], stop_, adu, idle_limit);
  }

 private:
  int fds_[2] = {-1, -1};
  int stop_ = -1;
};

TEST(ReadRequestFrame, WholeRequestsBackToBack) {
  Peer peer;
  std::vector<std::uint8_t> two = Request();
  const std::vector<std::uint8_t> write_single = {0, 8, 0, 0, 0, 6, 1, 6, 0, 10, 0x12, 0x34};
  two.insert(two.end(), write_single.begin(), write_single.end());
  peer.Send(two);
  AduBuffer adu;
  ASSERT_EQ(peer.Read(adu), 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(adu.begin(), adu.begin() + 12), Request());
  ASSERT_EQ(peer.Read(adu), 12u);  // the first read took no byte of the second
  EXPECT_EQ(std::vector<std::uint8_t>(adu.begin(), adu.begin() + 12), write_single);
}

TEST(ReadRequestFrame, EndsTheConnection) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> sent;
    bool then_close;
    bool then_stop;
    std::chrono::milliseconds idle_limit = std::chrono::minutes(1);
  } cases[] = {
      {"length 1: no function code", Request(1), false, false},
      {"length 255: longer than any request", Request(255), false, false},
      {"closed inside the header", {0, 7, 0}, true, false},
      {"closed inside the body", {0, 7, 0, 0, 0, 6, 1, 3}, true, false},
      {"stopped while waiting", {}, false, true},
      {"a pause longer than the byte time-out", {0, 7, 0, 0, 0, 6, 1, 3}, false, false},
      {"no request within the idle limit", {}, false, false, std::chrono::milliseconds(50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    if (!c.sent.empty()) peer.Send(c.sent);
    if (c.then_close) peer.CloseSender();
    if (c.then_stop) peer.Stop();
    AduBuffer adu;
    EXPECT_EQ(peer.Read(adu, c.idle_limit), 0u);
  }
}

// The idle limit bounds the whole request, not only the wait for its first
// byte: bytes that each come within the byte time-out hold the connection
// no longer than silence does.
TEST(ReadRequestFrame, TheIdleLimitBoundsTheWholeRequest) {
  const struct {
    const char* name;
    std::chrono::milliseconds gap;  // before each of the request's 12 bytes
    std::chrono::milliseconds idle_limit;
    std::size_t length;  // what the read returns
  } cases[] = {
      {"whole within the limit", std::chrono::milliseconds(5), std::chrono::milliseconds(2000), 12},
      {"each byte in time, the whole too late", std::chrono::milliseconds(40),
       std::chrono::milliseconds(200), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    const std::vector<std::uint8_t> request = Request();
    std::size_t length = 99;
    AduBuffer adu;
    std::chrono::steady_clock::duration took{};
    std::thread reader([&] {
      const auto t0 = std::chrono::steady_clock::now();
      length = peer.Read(adu, c.idle_limit);
      took = std::chrono::steady_clock::now() - t0;
    });
    for (const std::uint8_t byte : request) {
      std::this_thread::sleep_for(c.gap);  // the client's pace is what is tested
      peer.Send({byte});
    }
    reader.join();
    EXPECT_EQ(length, c.length);
    if (c.length == 0) {  // ended at the limit, before the last byte came
      EXPECT_GE(took, c.idle_limit);
      EXPECT_LT(took, 12 * c.gap);
    }
  }
}

TEST(ReadRequestFrame, WaitsForTheRestOfASplitRequest) {
  Peer peer;
  const std::vector<std::uint8_t> request = Request();
  peer.Send({request.begin(), request.begin() + 3});
  std::size_t length = 0;
  AduBuffer adu;
  std::thread reader([&] { length = peer.Read(adu); });
  peer.Send({request.begin() + 3, request.end()});
  reader.join();
  EXPECT_EQ(length, 12u);
}

}  // namespace
}  // namespace fieldunitserver
