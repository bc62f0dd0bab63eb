// The simulator serves a thousand connections at once, each answer with its
// own delay, with descriptors above FD_SETSIZE among them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <vector>

#include "tests/fieldsim/raw_connection.h"
#include "tools/fieldsim/field_unit_server.h"

namespace fieldsim {
namespace {

using namespace std::chrono_literals;
using fieldsim_test::RawConnection;

// Raises this process's soft descriptor limit to `want`; false when the
// hard limit is lower.
bool AllowDescriptors(rlim_t want) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < want) return false;
  if (limit.rlim_cur < want) {
    limit.rlim_cur = want;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return true;
}

TEST(FieldUnitServer, AThousandConnectionsAtOnceEachWithItsDelay) {
  constexpr int kConnections = 1000;
  constexpr int kDelayMs = 300;
  // Both ends of every connection live in this process.
  if (!AllowDescriptors(2 * kConnections + 200)) GTEST_SKIP() << "descriptor limit too low";
  Options options;
  options.changing = false;
  options.faults.delay_ms = kDelayMs;
  FieldUnitServer server(options);

  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(clients.back()->connected()) << "connection " << i + 1;
  }
  ASSERT_TRUE(server.WaitForConnectionsOpen(kConnections, 30s));
  EXPECT_EQ(server.ConnectionsRejected(), 0);

  // Every request is in flight before any answer is due. Answered one after
  // another, the last would come 300 s after the first request; answered at
  // once, all come within a second or two. The bound tells the two apart.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kConnections; ++i) {
    ASSERT_TRUE(
        clients[static_cast<std::size_t>(i)]->SendRead(static_cast<std::uint16_t>(i), i % 182));
  }
  for (int i = 0; i < kConnections; ++i) {
    SCOPED_TRACE(i);
    const RawConnection::Answer a = clients[static_cast<std::size_t>(i)]->Receive(10s);
    ASSERT_EQ(a.bytes.size(), 11u);
    EXPECT_EQ(a.bytes[0] << 8 | a.bytes[1], i);
    EXPECT_EQ(a.bytes[9] << 8 | a.bytes[10], PatternRegister(i % 182));
    EXPECT_GE(a.elapsed.count(), kDelayMs);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  EXPECT_EQ(server.ConnectionsAccepted(), kConnections);
}

}  // namespace
}  // namespace fieldsim
