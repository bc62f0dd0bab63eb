// Answers sent one byte at a time: seen on a plain socket (how the bytes
// arrive) and by a libmodbus client (which of its time-outs ends the read).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/field-unit-server/modbus_client.h"
#include "tests/field-unit-server/raw_connection.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace fieldunitserver {
namespace {

using namespace std::chrono_literals;
using fieldunitserver_test::RawConnection;

constexpr int kRegister = 10;

// Each case: two connections one after the other, two reads each.
TEST(FieldUnitServer, DribbledAnswersArriveByteByByte) {
  constexpr int kGapMs = 20;
  const struct {
    const char* name;
    int dribble_at_request;
    int only_connection;
    int exception_at_request;
    bool dribbled[2][2];  // [connection - 1][request - 1]
  } cases[] = {
      {"every answer", 0, 0, 0, {{true, true}, {true, true}}},
      {"request 2", 2, 0, 0, {{false, true}, {false, true}}},
      {"connection 2", 0, 2, 0, {{false, false}, {true, true}}},
      {"request 2 of connection 2", 2, 2, 0, {{false, false}, {false, true}}},
      {"an exception answer", 2, 0, 2, {{false, true}, {false, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.changing = false;
    options.faults.dribble_gap_ms = kGapMs;
    options.faults.dribble_at_request = c.dribble_at_request;
    options.faults.only_connection = c.only_connection;
    options.faults.exception_at_request = c.exception_at_request;
    FieldUnitServer server(options);
    std::uint16_t transaction = 1;
    for (int connection = 1; connection <= 2; ++connection) {
      RawConnection raw(server.port());
      ASSERT_TRUE(raw.connected());
      for (int request = 1; request <= 2; ++request, ++transaction) {
        SCOPED_TRACE("connection " + std::to_string(connection) + " request " +
                     std::to_string(request));
        const RawConnection::Answer a = raw.ReadRegister(transaction, kRegister);
        const bool exception = request == c.exception_at_request;
        // Transaction, protocol and length, unit, function, then the value or the code.
        std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(transaction >> 8),
                                              static_cast<std::uint8_t>(transaction),
                                              0,
                                              0,
                                              0,
                                              static_cast<std::uint8_t>(exception ? 3 : 5),
                                              1};
        if (exception) {
          expected.insert(expected.end(), {0x83, 4});
        } else {
          const std::uint16_t value = PatternRegister(kRegister);
          expected.insert(expected.end(), {3, 2, static_cast<std::uint8_t>(value >> 8),
                                           static_cast<std::uint8_t>(value)});
        }
        ASSERT_EQ(a.bytes, expected);
        if (c.dribbled[connection - 1][request - 1]) {
          EXPECT_LT(a.first_chunk, a.bytes.size());
          EXPECT_GE(a.elapsed.count(), static_cast<long>(a.bytes.size()) * kGapMs);
        } else {
          EXPECT_EQ(a.first_chunk, a.bytes.size());  // one send, one segment on loopback
        }
      }
    }
  }
}

// libmodbus waits its response time-out for the first byte and its byte
// time-out for each next one, so a dribble slower than the byte time-out
// fails the read and a faster one only makes it slow.
TEST(FieldUnitServer, DribbleAgainstTheClientsByteTimeout) {
  constexpr int kGapMs = 50;
  const struct {
    int byte_timeout_ms;
    int error;
  } cases[] = {{10, ETIMEDOUT}, {1000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte_timeout_ms);
    Options options;
    options.changing = false;
    options.faults.dribble_gap_ms = kGapMs;
    FieldUnitServer server(options);
    fieldunitserver_test::ModbusClient client(server.port(), 1000ms);
    modbus_set_byte_timeout(client.get(), 0, static_cast<std::uint32_t>(c.byte_timeout_ms) * 1000);
    ASSERT_EQ(client.Connect(), 0);
    const fieldunitserver_test::ReadResult r = client.Read(kRegister, 1);
    EXPECT_EQ(r.error, c.error) << modbus_strerror(r.error);
    if (c.error == 0) {
      ASSERT_EQ(r.rc, 1);
      EXPECT_EQ(r.values[0], PatternRegister(kRegister));
      EXPECT_GE(r.elapsed.count(), 11 * kGapMs);  // 11 bytes, a gap before each
    }
  }
}

}  // namespace
}  // namespace fieldunitserver
