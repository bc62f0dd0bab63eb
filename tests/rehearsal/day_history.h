// Writes history files shaped like a recorded day for the rehearsal tests:
// the simulator's register pattern, with two registers following a daily
// curve (a warm afternoon, a battery sagging at noon).
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "tests/support/meltrix7c_1_layout.h"
#include "tools/field-unit-server/register_pattern.h"
#include "tools/history-file/frame_codec.h"

namespace rehearsal_test {

constexpr int kWarmRegister = 20;     // 1000 at midnight, 3000 at noon
constexpr int kBatteryRegister = 21;  // 5400 at midnight, 4600 at noon
constexpr int kDaySeconds = 86400;

inline std::uint16_t WarmAt(int second) {
  const double phase = 2.0 * M_PI * (second - kDaySeconds / 4) / kDaySeconds;
  return static_cast<std::uint16_t>(std::lround(2000.0 + 1000.0 * std::sin(phase)));
}

inline std::uint16_t BatteryAt(int second) {
  const double phase = 2.0 * M_PI * second / kDaySeconds;
  return static_cast<std::uint16_t>(std::lround(5000.0 + 400.0 * std::cos(phase)));
}

// The record of the round at `second` of 2026-12-18 (past the day's end:
// of the days after it, each the same curve).
inline std::vector<unsigned char> DayRecord(long second, std::uint16_t data_id = 5156) {
  using RecordLayout = testsupport::Meltrix7c1Layout;
  std::vector<unsigned char> record(RecordLayout::kSize, 0);
  const auto put16 = [&record](std::size_t at, unsigned value) {
    record[at] = static_cast<unsigned char>(value & 0xFFU);
    record[at + 1] = static_cast<unsigned char>(value >> 8U);
  };
  put16(RecordLayout::kDataIdOffset, data_id);
  fieldunitserver::RegisterArray registers = fieldunitserver::PatternRegisters();
  const int of_day = static_cast<int>(second % kDaySeconds);
  registers[kWarmRegister] = WarmAt(of_day);
  registers[kBatteryRegister] = BatteryAt(of_day);
  for (int n = 0; n < RecordLayout::kRegisterCount; ++n) {
    put16(RecordLayout::RegisterOffset(n), registers[static_cast<std::size_t>(n)]);
  }
  const std::size_t stamp = RecordLayout::kStampOffset;
  const boost::gregorian::date day =
      boost::gregorian::date(2026, 12, 18) + boost::gregorian::days(second / kDaySeconds);
  put16(stamp, static_cast<unsigned>(day.year()));
  record[stamp + 2] = static_cast<unsigned char>(day.month().as_number());
  record[stamp + 3] = static_cast<unsigned char>(day.day());
  record[stamp + 4] = static_cast<unsigned char>(of_day / 3600);
  record[stamp + 5] = static_cast<unsigned char>(of_day / 60 % 60);
  record[stamp + 6] = static_cast<unsigned char>(of_day % 60);
  return record;
}

// One frame per `step` seconds of the day (or of `seconds` from its
// start: up to the end of the year), under device key `key`.
inline void WriteDay(const std::filesystem::path& path, int step, std::uint32_t key,
                     long seconds = kDaySeconds) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (long second = 0; second < seconds; second += step) {
    const std::vector<unsigned char> record = DayRecord(second);
    const std::vector<unsigned char> frame =
        historyfile::EncodeFrame(key, record.data(), record.size());
    out.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
  }
}

}  // namespace rehearsal_test
