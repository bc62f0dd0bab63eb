// meltrix7c-history check and export on history files with known frames:
// damaged and torn frames are named and skipped, never the end of a read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/register-map/record_bytes.h"
#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history/command_line.h"
#include "tools/history/history_check.h"
#include "tools/history/history_export.h"
#include "tools/history/output.h"

namespace {

using registermaptest::RecordBytes;

// A record stamped 2026-12-18 10:00:`second`, register 5 holding `second`
// and register 6 holding 0xFFFF - `second`, in a frame of device `device`: a
// device key, or with `indexed` a device index in the earlier kind of frame.
struct Saved {
  // A full 32-bit key, or with `indexed` a number that must fit in two bytes, as Frame writes no
  // more of it.
  std::uint32_t device;
  unsigned char second;
  bool indexed = false;
};

constexpr std::uint32_t kKey = 0x0A0B0C0D;  // named "0x0a0b0c0d"

// Either kind of frame is 387 bytes long here; the indexed one is 4 + 2 + 2 + 375 + 4. Frame n of
// a file built from these therefore starts at byte (n - 1) * 387, which is where the offsets in
// the expected texts come from.
std::string Frame(const Saved& saved) {
  RecordBytes bytes;
  bytes.DataId(5156).Stamp(2026, 12, 18, 10, 0, saved.second).Set(5, saved.second);
  bytes.Set(6, static_cast<std::uint16_t>(0xFFFF - saved.second));
  if (!saved.indexed) {
    const std::vector<unsigned char> frame =
        historyfile::EncodeFrame(saved.device, bytes.bytes().data(), bytes.bytes().size());
    return std::string(frame.begin(), frame.end());
  }
  // "M7CH", index and record length (little-endian), record, CRC-32.
  std::string frame = "M7CH";
  // The low byte goes first: 375 is 0x0177 and is written as 0x77, 0x01.
  for (const unsigned value : {saved.device, 375U}) {
    frame += static_cast<char>(value & 0xFFU);
    frame += static_cast<char>(value >> 8U);
  }
  frame.append(bytes.bytes().begin(), bytes.bytes().end());
  // The checksum covers all that precedes it, magic and length included, so it must be computed
  // before its own four bytes are appended.
  const std::uint32_t crc =
      historyfile::Crc32(reinterpret_cast<const unsigned char*>(frame.data()), frame.size());
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((crc >> (8 * i)) & 0xFFU);
  return frame;
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

class HistoryTool : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) { return dir_.Write("h.bin", bytes).string(); }

  // Runs the check as the program's main would: a thrown failure becomes an exit status and a
  // message in `err`, so tests can compare both with what a user would see.
  static Result Check(const std::string& path) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = testsupport::StatusAsMain(history::kOutput, err,
                                                 [&] { return history::CheckHistory(path, out); });
    return {status, out.str(), err.str()};
  }

  // Without a map the export has one column per register; with one it has a column per map entry.
  // Tables and warnings are collected apart, as they go to different streams.
  static Result Export(history::CommandLine line, const values::RegisterMap* map = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = testsupport::StatusAsMain(
        history::kOutput, err, [&] { return history::ExportHistory(line, map, out, err); });
    return {status, out.str(), err.str()};
  }

  // The time and register 5 of each exported row, "10:00:01=1".
  static std::vector<std::string> Rows(const std::string& csv) {
    std::vector<std::string> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
      std::vector<std::string> cells;
      std::istringstream fields(line);
      for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
      // Register 5 is cell 8, after time, device, data id and registers 0 to 4. substr(11) cuts
      // off "2026-12-18T". A row too short for that is returned whole, so it shows up in the
      // failed comparison.
      rows.push_back(cells.size() > 8 ? cells[0].substr(11) + "@" + cells[1] + "=" + cells[8]
                                      : line);
    }
    return rows;
  }

  testsupport::TempDir dir_;
};

// The two devices alternate and the bad frames lie between good ones, so the reader must find the
// next frame after each kind of damage. Frame 5 is reached only by passing a frame with a wrong
// checksum and one with a wrong magic.
TEST_F(HistoryTool, DamagedAndTornFramesAreNamedAndSkipped) {
  std::string bytes = Frame({kKey, 1}) + Frame({1, 2, true});
  std::string damaged = Frame({kKey, 3});
  // Byte 200 lies inside the record, so the frame still looks right from outside and only the
  // checksum gives it away.
  damaged[200] ^= 0x01;  // one bit of the record
  std::string bad_magic = Frame({1, 4, true});
  bad_magic[0] = 'X';
  bytes += damaged + bad_magic + Frame({kKey, 5}) + Frame({1, 6, true}) +
           Frame({kKey, 7}).substr(0, 100);
  const std::string path = Write(bytes);

  const Result check = Check(path);
  EXPECT_EQ(check.status, 1);
  // Frame 3 starts at 2 * 387 = 774 and frame 7 at 6 * 387 = 2322. The torn frame counts as
  // damaged, which makes 3. First and last times come from intact records alone: device 0x0a0b0c0d
  // ends at 10:00:05, not at the torn 10:00:07.
  EXPECT_EQ(check.out,
            "frame 3 at byte 774: damaged\n"
            "frame 4 at byte 1161: damaged\n"
            "frame 7 at byte 2322: torn (100 of 387 bytes)\n" +
                path +
                ": 7 frames, 4 intact, 3 damaged\n"
                "device 1: 2 records, first 2026-12-18T10:00:02, last 2026-12-18T10:00:06, "
                "data id 5156\n"
                "device 0x0a0b0c0d: 2 records, first 2026-12-18T10:00:01, last "
                "2026-12-18T10:00:05, data id 5156\n");
  EXPECT_EQ(check.err, "");

  history::CommandLine line;
  line.file = path;
  const Result exported = Export(line);
  // Unlike check, which ends with 1 on the same file, export succeeds and reports the losses as
  // warnings.
  EXPECT_EQ(exported.status, 0) << exported.err;
  // Rows keep the order of the file and are not grouped by device.
  EXPECT_EQ(Rows(exported.out),
            (std::vector<std::string>{"10:00:01@0x0a0b0c0d=1", "10:00:02@1=2",
                                      "10:00:05@0x0a0b0c0d=5", "10:00:06@1=6"}));
  EXPECT_EQ(exported.err, "meltrix7c-history: warning: " + path +
                              ": record 3 (at byte 774) is damaged and skipped\n"
                              "meltrix7c-history: warning: " +
                              path +
                              ": record 4 (at byte 1161) is damaged and skipped\n"
                              "meltrix7c-history: warning: " +
                              path +
                              ": the last record is torn (100 of 387 bytes) and skipped\n"
                              "meltrix7c-history: warning: 3 damaged frames skipped\n");
}

TEST_F(HistoryTool, AnIntactFileChecksCleanAndExportsEveryRegister) {
  const std::string path = Write(Frame({kKey, 1}) + Frame({kKey, 2}));
  const Result check = Check(path);
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, path +
                           ": 2 frames, 2 intact, 0 damaged\n"
                           "device 0x0a0b0c0d: 2 records, first 2026-12-18T10:00:01, last "
                           "2026-12-18T10:00:02, data id 5156\n");

  history::CommandLine line;
  line.file = path;
  const Result exported = Export(line);
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.err, "");
  std::istringstream lines(exported.out);
  std::string header;
  std::string first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(header.rfind("time,device,data_id,reg_0,reg_1,", 0), 0U) << header;
  // The last 17 characters are two names of 8 with their commas, plus the carriage return, which
  // getline leaves in place. This proves that the columns end at register 181.
  EXPECT_EQ(header.substr(header.size() - 17), ",reg_180,reg_181\r");
  std::string expected = "2026-12-18T10:00:01,0x0a0b0c0d,5156";
  // The record is stamped with second 1, so register 5 is 1, register 6 is 65535 - 1 = 65534 and
  // the others stay 0.
  for (int n = 0; n < 182; ++n) expected += "," + std::to_string(n == 5 ? 1 : n == 6 ? 65534 : 0);
  EXPECT_EQ(first, expected + "\r");
}

// Second and register 5 are the same number in each record, so an expected row shows at once which
// frame was picked.
TEST_F(HistoryTool, FiltersPickDeviceAndTimeRange) {
  const std::string path = Write(Frame({kKey, 1}) + Frame({1, 2, true}) + Frame({kKey, 3}) +
                                 Frame({1, 4, true}) + Frame({kKey, 5}));
  const auto at = [](const char* time) { return history::ParseTime(time, false); };
  struct Case {
    std::optional<std::string> device;
    std::optional<boost::posix_time::ptime> from;
    std::optional<boost::posix_time::ptime> to;
    std::vector<std::string> rows;
    int status = 0;
  };
  for (const Case& c : {
           // Both time limits are inclusive: from 10:00:02 to 10:00:04 keeps seconds 2, 3 and 4.
           // Index 1 and key 0x00000001 are different devices, so the key finds nothing although
           // the file has records of device 1.
           Case{"0x0a0b0c0d",
                {},
                {},
                {"10:00:01@0x0a0b0c0d=1", "10:00:03@0x0a0b0c0d=3", "10:00:05@0x0a0b0c0d=5"}},
           // A device no frame has: a warning and status 1, not an empty success.
           Case{"7", {}, {}, {}, 1},
           Case{"0x00000001", {}, {}, {}, 1},
           // The device is there, only not in the time range: a plain empty export.
           Case{"1", at("2026-12-18T10:00:05"), {}, {}, 0},
           Case{{},
                at("2026-12-18T10:00:02"),
                at("2026-12-18T10:00:04"),
                {"10:00:02@1=2", "10:00:03@0x0a0b0c0d=3", "10:00:04@1=4"}},
           Case{"1", at("2026-12-18T10:00:03"), {}, {"10:00:04@1=4"}},
           Case{{}, {}, at("2026-12-18T10:00:01"), {"10:00:01@0x0a0b0c0d=1"}},
       }) {
    history::CommandLine line;
    line.file = path;
    line.device = c.device;
    line.from = c.from;
    line.to = c.to;
    const Result exported = Export(line);
    EXPECT_EQ(exported.status, c.status) << c.device.value_or("any");
    EXPECT_EQ(Rows(exported.out), c.rows) << c.device.value_or("any");
    // The device is dereferenced only when a status other than 0 is expected, so a new case with
    // such a status has to name a device.
    EXPECT_EQ(exported.err, c.status == 0
                                ? ""
                                : "meltrix7c-history: warning: " + path + ": no record of device " +
                                      *c.device + " (check lists the devices)\n");
  }
}

TEST_F(HistoryTool, AMapExportsNamedValuesWithUnitsInTheHeader) {
  // The unit holds a comma and quotes on purpose, to force quoting in the header. Entries "count"
  // and "pair" both read register 5, so registers may be shared between entries.
  const auto map = values::ParseRegisterMap(
      "[count]\nregister = 5\ntype = u16\nscale = 0.5\nunit = m, \"raw\"\n"
      "[falling]\nregister = 6\ntype = i16\n"
      "[pair]\nregister = 5\ntype = f32\nwords = low-first\n",
      "map.ini");
  ASSERT_TRUE(map.ok) << map.error;
  // Register 6 = 0xFFFF - 2, register 5 = 2: as a low-first float a NaN.
  history::CommandLine line;
  line.file = Write(Frame({3, 2, true}));
  const Result exported = Export(line, &map.map);
  EXPECT_EQ(exported.status, 0) << exported.err;
  // Register 5 gives 2 * 0.5 = 1.0, and register 6 is 0xFFFD, which is -3 as i16. The pair puts
  // 0xFFFD in the high word, and the NaN this makes becomes an empty cell. In the header the whole
  // field is quoted and its inner quotes are doubled.
  EXPECT_EQ(exported.out,
            "time,device,data_id,\"count (m, \"\"raw\"\")\",falling,pair\r\n"
            "2026-12-18T10:00:02,3,5156,1.0,-3,\r\n");
}

TEST_F(HistoryTool, WhatIsNoHistoryEndsWithStatusTwo) {
  struct Case {
    std::string path;
    std::string error;
  };
  const std::string missing = (dir_.path() / "none.bin").string();
  const std::string text = dir_.Write("notes.txt", "hello").string();
  const std::string fifo = (dir_.path() / "fifo.bin").string();
  // Opening a pipe for reading normally waits for a writer, and there is none here. The tool has
  // to look at the file type first, or this test would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Case& c : {
           Case{missing, missing + ": no such file"},
           Case{text, text + ": not a history file of meltrix7c-host (it does not begin with "
                             "\"M7CK\", \"M7CL\" or \"M7CH\")"},
           Case{fifo, fifo + ": not a regular file, so not a history file"},
           Case{dir_.path().string(),
                dir_.path().string() + ": not a regular file, so not a history file"},
       }) {
    // Both commands must refuse the path with the same words, and export must do so before it
    // writes a header.
    const Result check = Check(c.path);
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.err, "meltrix7c-history: " + c.error + "\n");
    history::CommandLine line;
    line.file = c.path;
    const Result exported = Export(line);
    EXPECT_EQ(exported.status, 2);
    EXPECT_EQ(exported.out, "");
    EXPECT_EQ(exported.err, "meltrix7c-history: " + c.error + "\n");
  }
  // An empty file is an empty history.
  const std::string empty = dir_.Write("empty.bin", "").string();
  // No bytes means no magic to compare, so this must not be refused like notes.txt. The summary
  // stands alone, with no device lines after it.
  EXPECT_EQ(Check(empty).out, empty + ": 0 frames, 0 intact, 0 damaged\n");
}

}  // namespace
