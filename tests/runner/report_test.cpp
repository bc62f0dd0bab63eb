// What the runner prints for people: the register table and the summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/runner/report.h"

namespace {

// The record is laid out by hand: 4 bytes of data id, 182 registers of two bytes and a 7-byte time
// stamp, so 4 + 2 * 182 + 7 = 375, and register n starts at byte 4 + 2 * n.
TEST(RunnerReport, TheRegisterTableReadsRegistersLowByteFirst) {
  std::vector<unsigned char> record(375, 0);
  record[0] = 0x24;  // data id 5156
  record[1] = 0x14;
  record[4] = 0xA0;  // register 0 = 0x01A0
  record[5] = 0x01;
  record[4 + 2 * 13] = 0x39;  // register 13 = 12345
  record[5 + 2 * 13] = 0x30;
  record[4 + 2 * 181] = 0xFF;  // register 181 = 65535
  record[5 + 2 * 181] = 0xFF;
  const unsigned char stamp[7] = {0xE8, 0x07, 5, 17, 9, 4, 59};  // 2024-05-17 09:04:59
  std::copy(stamp, stamp + 7, record.begin() + 368);

  const std::string table = runner::RegisterTable(1, record);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "device 1 registers (decimal), data id 5156, time stamp 2024-05-17T09:04:59");
  EXPECT_NE(table.find("\n    0    416      0"), std::string::npos) << table;
  // A row is labelled with its first register and holds up to ten, so register 13 is the fourth
  // value in row 10, and row 180 ends early with register 181, the last one.
  EXPECT_NE(table.find("\n   10      0      0      0  12345"), std::string::npos) << table;
  EXPECT_NE(table.find("\n  180      0  65535"), std::string::npos) << table;
  EXPECT_NE(table.back(), '\n');

  EXPECT_NE(runner::RegisterTable(0, std::vector<unsigned char>(12)).find("12 bytes"),
            std::string::npos);
  // A stamp that is no time reads as in the map's table.
  const std::string zero = runner::RegisterTable(0, std::vector<unsigned char>(375));
  EXPECT_EQ(zero.substr(0, zero.find('\n')),
            "device 0 registers (decimal), data id 0, time stamp none");
}

TEST(RunnerReport, TheSummaryCountsRoundsAndTimes) {
  runner::DeviceStats a;
  a.address = "127.0.0.1:1502";
  a.AddRound(true, 2.0);
  a.AddRound(false, 6.0);
  a.AddRound(true, 1.0);
  runner::DeviceStats b;
  b.address = "127.0.0.1:1503";
  b.restored = 1;
  b.AddRound(true, 3.0);

  // A single device gets the total line alone, and the cache part is left out when nothing was
  // restored.
  EXPECT_EQ(runner::SummaryLines({a}),
            std::vector<std::string>{"summary: 3 rounds, 2 published, 1 failed; round "
                                     "time mean 3.0 ms, worst 6.0 ms"});
  const std::vector<std::string> both = runner::SummaryLines({a, b});
  ASSERT_EQ(both.size(), 3U);
  EXPECT_EQ(both[1],
            "summary device 1 127.0.0.1:1503: 1 round, 1 published, 0 failed, 1 "
            "restored from the cache; round time mean 3.0 ms, worst 3.0 ms");
  // The total covers the rounds of both devices: (9.0 + 3.0) / 4 = 3.0 ms.
  EXPECT_EQ(both[2],
            "summary: 4 rounds, 3 published, 1 failed, 1 restored from the cache; round "
            "time mean 3.0 ms, worst 6.0 ms");
  EXPECT_EQ(runner::RoundLine(4, 0, a, false, 0.26, "no record published"),
            "round 4 device 0 127.0.0.1:1502: failed in 0.3 ms (no record published)");
}

}  // namespace
