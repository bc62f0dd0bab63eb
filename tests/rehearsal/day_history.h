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

#include "tests/support/meltrix7c_1_layout.h"
#include "tools/fieldsim/register_pattern.h"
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

// The record of the round at `second` of 2026-12-18.
inline std::vector<unsigned char> DayRecord(int second, std::uint16_t data_id = 5156) {
  using RecordLayout = testsupport::Meltrix7c1Layout;
  std::vector<unsigned char> record(RecordLayout::kSize, 0);
  const auto put16 = [&record](std::size_t at, unsigned value) {
    record[at] = static_cast<unsigned char>(value & 0xFFU);
    record[at + 1] = static_cast<unsigned char>(value >> 8U);
  };
  put16(RecordLayout::kDataIdOffset, data_id);
  fieldsim::RegisterArray registers = fieldsim::PatternRegisters();
  registers[kWarmRegister] = WarmAt(second);
  registers[kBatteryRegister] = BatteryAt(second);
  for (int n = 0; n < RecordLayout::kRegisterCount; ++n) {
    put16(RecordLayout::RegisterOffset(n), registers[static_cast<std::size_t>(n)]);
  }
  const std::size_t stamp = RecordLayout::kStampOffset;
  put16(stamp, 2026);
  record[stamp + 2] = 12;
  record[stamp + 3] = 18;
  record[stamp + 4] = static_cast<unsigned char>(second / 3600);
  record[stamp + 5] = static_cast<unsigned char>(second / 60 % 60);
  record[stamp + 6] = static_cast<unsigned char>(second % 60);
  return record;
}

// One frame per `step` seconds of the day, under device key `key`.
inline void WriteDay(const std::filesystem::path& path, int step, std::uint32_t key) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (int second = 0; second < kDaySeconds; second += step) {
    const std::vector<unsigned char> record = DayRecord(second);
    const std::vector<unsigned char> frame =
        historyfile::EncodeFrame(key, record.data(), record.size());
    out.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
  }
}

}  // namespace rehearsal_test
