// A server of any register count: a device type reads as many registers as
// its record holds, and a read past them is refused.
#include <gtest/gtest.h>
#include <modbus.h>

#include <stdexcept>

#include "tests/field-unit-server/modbus_client.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace {

using fieldunitserver::FieldUnitServer;
using fieldunitserver::PatternRegister;
using fieldunitserver_test::ModbusClient;

TEST(RegisterCount, ServesExactlyTheRegistersAsked) {
  for (const int count : {0, 65537}) {
    fieldunitserver::Options options;
    options.register_count = count;
    EXPECT_THROW(FieldUnitServer{options}, std::invalid_argument) << count;
  }
  for (const int count : {1, 16, 300}) {
    SCOPED_TRACE(count);
    fieldunitserver::Options options;
    options.register_count = count;
    FieldUnitServer server(options);
    ModbusClient client(server.port());
    ASSERT_EQ(client.Connect(), 0);

    const fieldunitserver_test::ReadResult last = client.Read(count - 1, 1);
    ASSERT_EQ(last.rc, 1);
    EXPECT_EQ(last.values[0], PatternRegister(count - 1));
    const fieldunitserver_test::ReadResult past = client.Read(count - 1, 2);
    EXPECT_EQ(past.rc, -1);
    EXPECT_EQ(past.error, EMBXILADD);
    EXPECT_THROW(server.SetRegister(count, 0), std::out_of_range);
    server.SetRegister(count - 1, 7);
    EXPECT_EQ(server.Register(count - 1), 7);
  }
}

}  // namespace
