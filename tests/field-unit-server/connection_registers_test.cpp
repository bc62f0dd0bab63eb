// Registers handed out per connection (a replay's records) are that
// connection's alone: connections open at the same time each read their own
// whole record, and a write changes only the writer's. Without them every
// connection shares the simulator's registers, and a write is seen by the
// connections after it.
#include "tools/field-unit-server/connection_registers.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/field-unit-server/modbus_client.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace fieldunitserver {
namespace {

using fieldunitserver_test::ModbusClient;
using fieldunitserver_test::ReadResult;

// Register n of record k, so that a register of another record shows.
std::uint16_t RecordRegister(int k, int n) {
  return static_cast<std::uint16_t>((k & 0xFF) << 8 | (n & 0xFF));
}

// Record k for the k-th connection, for the first `records` connections.
class NumberedRecords : public ConnectionRegisters {
 public:
  explicit NumberedRecords(int records) : records_(records) {}
  bool ForConnection(int connection, std::uint16_t* registers, std::size_t count) override {
    if (connection > records_) return false;
    for (std::size_t n = 0; n < count; ++n) {
      registers[n] = RecordRegister(connection, static_cast<int>(n));
    }
    return true;
  }

 private:
  const int records_;
};

// Registers [start, start + count) as read, -1 for each one that could not be.
std::vector<int> Block(ModbusClient& client, int start, int count) {
  const ReadResult r = client.Read(start, count);
  if (r.rc != count) return std::vector<int>(static_cast<std::size_t>(count), -1);
  return {r.values.begin(), r.values.end()};
}

std::vector<int> Expected(int k, int start, int count) {
  std::vector<int> values;
  for (int n = start; n < start + count; ++n) values.push_back(RecordRegister(k, n));
  return values;
}

TEST(ConnectionRegisters, OverlappingConnectionsEachReadTheirOwnRecord) {
  Options options;
  options.changing = false;
  options.per_connection = std::make_shared<NumberedRecords>(3);
  FieldUnitServer server(options);
  ModbusClient first(server.port());
  ASSERT_EQ(first.Connect(), 0);
  ASSERT_TRUE(server.WaitForConnectionsOpen(1, std::chrono::seconds(5)));
  ModbusClient second(server.port());
  ASSERT_EQ(second.Connect(), 0);
  ASSERT_TRUE(server.WaitForConnectionsOpen(2, std::chrono::seconds(5)));

  // Block by block, in turns, as two pollers whose rounds overlap read.
  const struct { int start, count; } blocks[] = {{0, 86}, {86, 40}, {126, 56}};
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.start);
    EXPECT_EQ(Block(first, b.start, b.count), Expected(1, b.start, b.count));
    EXPECT_EQ(Block(second, b.start, b.count), Expected(2, b.start, b.count));
  }

  ASSERT_EQ(modbus_write_register(second.get(), 5, 0xBEEF), 1);
  EXPECT_EQ(Block(second, 5, 1), std::vector<int>{0xBEEF});
  EXPECT_EQ(Block(first, 5, 1), Expected(1, 5, 1));
  EXPECT_EQ(server.Register(5), PatternRegister(5));  // the simulator's own stay as they were

  ModbusClient third(server.port());
  ASSERT_EQ(third.Connect(), 0);
  EXPECT_EQ(Block(third, 0, 86), Expected(3, 0, 86));
  ModbusClient fourth(server.port());  // nothing left: closed unanswered
  ASSERT_EQ(fourth.Connect(), 0);
  EXPECT_EQ(fourth.Read(0, 1).rc, -1);
  EXPECT_EQ(server.ConnectionsAccepted(), 3);
}

TEST(ConnectionRegisters, WithoutThemAWriteIsSeenByLaterConnections) {
  Options options;
  options.changing = false;
  FieldUnitServer server(options);
  {
    ModbusClient writer(server.port());
    ASSERT_EQ(writer.Connect(), 0);
    const std::uint16_t values[] = {0x1111, 0x2222};
    ASSERT_EQ(modbus_write_registers(writer.get(), 40, 2, values), 2);
  }
  ModbusClient reader(server.port());
  ASSERT_EQ(reader.Connect(), 0);
  EXPECT_EQ(Block(reader, 39, 4),
            (std::vector<int>{PatternRegister(39), 0x1111, 0x2222, PatternRegister(42)}));
  EXPECT_EQ(server.Register(41), 0x2222);
}

}  // namespace
}  // namespace fieldunitserver
