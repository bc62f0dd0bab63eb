// Hand-built Modbus TCP requests and the answers the simulator gives them,
// byte for byte, and what each leaves in the registers.
#include "tools/field-unit-server/request.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/field-unit-server/raw_connection.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace fieldunitserver {
namespace {

using Bytes = std::vector<std::uint8_t>;
using fieldunitserver_test::RawConnection;

// The protocol's quantity limits, as bytes of a request.
constexpr std::uint8_t kMaxRead = MODBUS_MAX_READ_REGISTERS;
constexpr std::uint8_t kMaxWrite = MODBUS_MAX_WRITE_REGISTERS;

// A Modbus TCP ADU: MBAP header (its length field counted from `pdu`), then
// `pdu`, the function code first.
Bytes Adu(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
  const std::size_t length = pdu.size() + 1;
  Bytes adu = {
      static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction), 0,   0,
      static_cast<std::uint8_t>(length >> 8),      static_cast<std::uint8_t>(length),      unit};
  adu.insert(adu.end(), pdu.begin(), pdu.end());
  return adu;
}

// `count` copies of the register value 0x5A5A, as a write carries them.
Bytes Values(int count) { return Bytes(2 * static_cast<std::size_t>(count), 0x5A); }

Bytes Join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

struct Case {
  const char* name;
  Bytes request;                                      // the PDU
  Bytes answer;                                       // the PDU expected back
  std::vector<std::pair<int, std::uint16_t>> writes;  // registers it changes
};

TEST(FieldUnitServer, AnswersHandBuiltRequestsExactly) {
  // Pattern values used below: register 0 = 0x01A0, 5 = 0x06A5, 181 = 0xB615.
  const Case cases[] = {
      // Reads: quantity 1..125, within registers 0..181, exactly 5 bytes.
      {"read 1 at 0", {0x03, 0, 0, 0, 1}, {0x03, 2, 0x01, 0xA0}, {}},
      {"read 1 at 181", {0x03, 0, 181, 0, 1}, {0x03, 2, 0xB6, 0x15}, {}},
      {"read 0 registers", {0x03, 0, 0, 0, 0}, {0x83, 0x03}, {}},
      {"read one more than the limit", {0x03, 0, 0, 0, kMaxRead + 1}, {0x83, 0x03}, {}},
      {"read one more than the limit from beyond the end: the quantity first",
       {0x03, 0, 200, 0, kMaxRead + 1},
       {0x83, 0x03},
       {}},
      {"read past 181", {0x03, 0, 58, 0, kMaxRead}, {0x83, 0x02}, {}},
      {"read at 0xFFFF", {0x03, 0xFF, 0xFF, 0, 1}, {0x83, 0x02}, {}},
      {"read with a byte too many", {0x03, 0, 0, 0, 1, 0}, {0x83, 0x03}, {}},
      {"read without its quantity", {0x03, 0, 0}, {0x83, 0x03}, {}},
      {"read with nothing after the code", {0x03}, {0x83, 0x03}, {}},

      // Functions not served: the code comes back with the high bit set,
      // also when it had it already.
      {"0x83, a code with the high bit", {0x83, 0, 0, 0, 1}, {0x83, 0x01}, {}},
      {"0x80", {0x80}, {0x80, 0x01}, {}},
      {"0xFF", {0xFF, 1, 2, 3}, {0xFF, 0x01}, {}},
      {"0x00", {0x00, 0, 0, 0, 1}, {0x80, 0x01}, {}},
      {"read coils", {0x01, 0, 0, 0, 1}, {0x81, 0x01}, {}},
      {"read input registers", {0x04, 0, 0, 0, 1}, {0x84, 0x01}, {}},
      {"write single coil", {0x05, 0, 0, 0xFF, 0}, {0x85, 0x01}, {}},
      {"write multiple coils", {0x0F, 0, 0, 0, 1, 1, 1}, {0x8F, 0x01}, {}},
      {"report server id", {0x11}, {0x91, 0x01}, {}},
      {"read device identification", {0x2B, 0x0E, 1, 0}, {0xAB, 0x01}, {}},

      // Write single register: echoed; the value may be anything.
      {"write 0xFFFF at 10", {0x06, 0, 10, 0xFF, 0xFF}, {0x06, 0, 10, 0xFF, 0xFF}, {{10, 0xFFFF}}},
      {"write at 182", {0x06, 0, 182, 0, 1}, {0x86, 0x02}, {}},
      {"write single without its value", {0x06, 0, 10, 0}, {0x86, 0x03}, {}},
      {"write single with a byte too many", {0x06, 0, 10, 0, 1, 0}, {0x86, 0x03}, {}},

      // Write multiple registers: quantity 1..limit, byte count = 2 * quantity
      // = the data carried.
      {"write 2 at 20",
       {0x10, 0, 20, 0, 2, 4, 0x12, 0x34, 0x56, 0x78},
       {0x10, 0, 20, 0, 2},
       {{20, 0x1234}, {21, 0x5678}}},
      {"write the last 2",
       Join({0x10, 0, 180, 0, 2, 4}, Values(2)),
       {0x10, 0, 180, 0, 2},
       {{180, 0x5A5A}, {181, 0x5A5A}}},
      {"write the limit at 0",
       Join({0x10, 0, 0, 0, kMaxWrite, 2 * kMaxWrite}, Values(kMaxWrite)),
       {0x10, 0, 0, 0, kMaxWrite},
       [] {
         std::vector<std::pair<int, std::uint16_t>> all;
         for (int n = 0; n < kMaxWrite; ++n) all.emplace_back(n, 0x5A5A);
         return all;
       }()},
      {"claims the limit, carries one value",
       {0x10, 0, 0, 0, kMaxWrite, 2 * kMaxWrite, 0, 1},
       {0x90, 0x03},
       {}},
      {"byte count short of the quantity",
       Join({0x10, 0, 30, 0, 2, 2}, Values(1)),
       {0x90, 0x03},
       {}},
      {"more data than the byte count", Join({0x10, 0, 30, 0, 2, 4}, Values(3)), {0x90, 0x03}, {}},
      {"quantity 0", {0x10, 0, 30, 0, 0, 0}, {0x90, 0x03}, {}},
      {"quantity 124", Join({0x10, 0, 0, 0, 124, 248}, Values(1)), {0x90, 0x03}, {}},
      {"cut off before the byte count", {0x10, 0, 30, 0, 1}, {0x90, 0x03}, {}},
      {"write 2 at 181", Join({0x10, 0, 181, 0, 2, 4}, Values(2)), {0x90, 0x02}, {}},

      // Mask write: (value AND and-mask) OR (or-mask AND NOT and-mask).
      {"mask write at 5",
       {0x16, 0, 5, 0x00, 0xFF, 0x12, 0x00},
       {0x16, 0, 5, 0x00, 0xFF, 0x12, 0x00},
       {{5, 0x12A5}}},
      {"mask write at 182", {0x16, 0, 182, 0, 0, 0, 0}, {0x96, 0x02}, {}},
      {"mask write without its or-mask", {0x16, 0, 5, 0, 0}, {0x96, 0x03}, {}},

      // Read/write multiple: read 1..125, write 1..121, byte count = 2 *
      // write quantity = the data carried; both ranges within 0..181.
      {"read 1 at 0, write 1 at 40",
       {0x17, 0, 0, 0, 1, 0, 40, 0, 1, 2, 0xBE, 0xEF},
       {0x17, 2, 0x01, 0xA0},
       {{40, 0xBEEF}}},
      {"read/write with a value too many",
       Join({0x17, 0, 0, 0, 1, 0, 40, 0, 1, 2}, Values(2)),
       {0x97, 0x03},
       {}},
      {"read/write writing 122",
       Join({0x17, 0, 0, 0, 1, 0, 0, 0, 122, 244}, Values(1)),
       {0x97, 0x03},
       {}},
      {"read/write reading 0",
       Join({0x17, 0, 0, 0, 0, 0, 40, 0, 1, 2}, Values(1)),
       {0x97, 0x03},
       {}},
      {"read/write writing at 182",
       Join({0x17, 0, 0, 0, 1, 0, 182, 0, 1, 2}, Values(1)),
       {0x97, 0x02},
       {}},
      {"read/write reading past 181",
       Join({0x17, 0, 181, 0, 2, 0, 40, 0, 1, 2}, Values(1)),
       {0x97, 0x02},
       {}},
  };
  Options options;
  options.changing = false;
  std::uint16_t transaction = 0x0100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldUnitServer server(options);  // fresh registers for every case
    RawConnection client(server.port());
    ASSERT_TRUE(client.connected());
    ++transaction;
    const std::uint8_t unit = static_cast<std::uint8_t>(transaction);  // echoed, whatever it is
    ASSERT_TRUE(client.Send(Adu(transaction, unit, c.request)));
    EXPECT_EQ(client.Receive().bytes, Adu(transaction, unit, c.answer));
    RegisterArray expected = PatternRegisters();
    for (const auto& [address, value] : c.writes)
      expected[static_cast<std::size_t>(address)] = value;
    EXPECT_EQ(server.Registers(), expected);
    // An exception does not end the connection.
    const std::uint16_t v = expected[150];
    EXPECT_EQ(
        client.ReadRegister(1, 150).bytes,
        Adu(1, 1, {0x03, 2, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}));
  }
}

// The address check follows the size of the register store.
TEST(RequestException, RangeFollowsTheRegisterCount) {
  const struct {
    Bytes pdu;
    int register_count;
    int exception;
  } cases[] = {
      {{0x03, 0, 9, 0, 1}, 10, 0},
      {{0x03, 0, 9, 0, 2}, 10, 2},
      {{0x03, 0, 0, 0, kMaxRead}, kMaxRead, 0},
      {{0x03, 0, 0, 0, kMaxRead}, kMaxRead - 1, 2},
      {{0x06, 0, 9, 0, 0}, 10, 0},
      {{0x06, 0, 10, 0, 0}, 10, 2},
      {{0x03, 0, 0, 0, kMaxRead + 1}, 1000, 3},  // the protocol's limit, whatever the store
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Bytes adu = Adu(1, 1, cases[i].pdu);
    EXPECT_EQ(RequestException(adu.data(), adu.size(), cases[i].register_count),
              cases[i].exception);
  }
}

}  // namespace
}  // namespace fieldunitserver
