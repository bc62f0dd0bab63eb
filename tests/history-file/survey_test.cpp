// The survey a replay reads a history through: every device with its intact
// frames, one warning per damaged or torn frame, then the chosen device's
// frames from the same open file, again after a rewind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_survey.h"

namespace {

using historyfile::HistorySurvey;

std::string Frame(std::uint32_t key, std::size_t length, unsigned char seed) {
  std::vector<unsigned char> record(length, seed);
  const std::vector<unsigned char> frame = historyfile::EncodeFrame(key, record.data(), length);
  return std::string(frame.begin(), frame.end());
}

// The chosen device's frames as "NUMBER:SEED".
std::vector<std::string> Frames(HistorySurvey& survey) {
  std::vector<std::string> seen;
  for (HistorySurvey::Frame frame; survey.Next(frame);) {
    seen.push_back(std::to_string(frame.number) + ":" + std::to_string(frame.record[0]));
  }
  return seen;
}

TEST(HistorySurvey, NamesEachDeviceAndDamageOnceThenReadsTheChosenDevicesFrames) {
  const testsupport::TempDir dir;
  // Frames 1, 2 and 5 of device 0xa (43 bytes: 16 registers), 4 and 6 of
  // 0xb, 3 damaged, 7 torn at the end.
  std::string damaged = Frame(0xa, 43, 9);
  damaged[20] ^= 1;
  const std::string bytes = Frame(0xa, 43, 1) + Frame(0xa, 43, 2) + damaged + Frame(0xb, 375, 4) +
                            Frame(0xa, 43, 5) + Frame(0xb, 375, 6) +
                            Frame(0xa, 43, 7).substr(0, 30);
  const std::string path = dir.Write("h.bin", bytes).string();
  std::vector<std::string> warnings;
  HistorySurvey survey = HistorySurvey::Open(path, "0x0000000A", warnings);

  EXPECT_EQ(survey.Device(), "0x0000000a");
  EXPECT_EQ(survey.FrameCount(), 3U);
  EXPECT_EQ(survey.RegisterCount(), 16);
  std::map<std::string, std::size_t> frames;
  for (const auto& [name, device] : survey.Devices()) frames[name] = device.frames;
  EXPECT_EQ(frames, (std::map<std::string, std::size_t>{{"0x0000000a", 3}, {"0x0000000b", 2}}));
  EXPECT_EQ(survey.Devices().at("0x0000000b").lengths, std::set<std::size_t>{375});
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          path + ": record 3 (at byte 118) is damaged and skipped",
                          path + ": the last record is torn (30 of 59 bytes) and skipped"}));

  const std::vector<std::string> want = {"1:1", "2:2", "5:5"};
  EXPECT_EQ(Frames(survey), want);
  EXPECT_TRUE(survey.Error().empty()) << survey.Error();
  ASSERT_TRUE(survey.Rewind()) << survey.Error();
  EXPECT_EQ(Frames(survey), want);
}

TEST(HistorySurvey, AFileWithNothingIntactKeepsItsWarnings) {
  const testsupport::TempDir dir;
  const std::string path = dir.Write("h.bin", Frame(0xa, 43, 1).substr(0, 20)).string();
  std::vector<std::string> warnings;
  const std::string error =
      testsupport::FailureText([&] { HistorySurvey::Open(path, "", warnings); });
  EXPECT_EQ(error, path + ": no intact record to replay");
  EXPECT_EQ(warnings.size(), 1U);
}

}  // namespace
