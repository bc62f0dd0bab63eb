// meltrix7c-history import and the outputs of export and import on real
// files: what export writes, import reads back to the same records, and no
// output ever replaces an input or an earlier file with less.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/register-map/record_bytes.h"
#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history/command_line.h"
#include "tools/history/commands.h"
#include "tools/history/output.h"

namespace {

namespace fs = std::filesystem;
using registermaptest::RecordBytes;
using testsupport::ReadFile;

// Values of every type, with scales, offsets and both word orders.
constexpr const char* kMap =
    "[volts]\nregister = 8\ntype = u16\nscale = 0.1\nunit = V\n"
    "[temperature]\nregister = 20\ntype = u16\nscale = 0.01\noffset = -30\nunit = °C\n"
    "[current]\nregister = 140\ntype = i16\nscale = 0.001\nunit = A\n"
    "[energy]\nregister = 30\ntype = u32\nwords = low-first\nscale = 0.001\nunit = kWh\n"
    "[level]\nregister = 40\ntype = i32\nwords = high-first\noffset = 100\n"
    "[outdoor]\nregister = 64\ntype = f32\nwords = high-first\n"
    "[scaled_float]\nregister = 70\ntype = f32\nwords = low-first\nscale = 0.1\n";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// GoogleTest builds a fresh fixture for each test, so each one has its own dir_ and may reuse
// names such as h.bin. The helpers run the commands in this process through StatusAsMain and
// return its status and error text, so a refused input is an ordinary result to compare.
class HistoryImport : public ::testing::Test {
 protected:
  // Frames of two devices with varied registers (the f32 ones among them
  // holding a NaN, an infinity and -0), one with a stamp of zeros.
  std::string History() const {
    std::string bytes;
    for (unsigned k = 0; k < 6; ++k) {
      RecordBytes record;
      record.DataId(5156 + k % 2);
      // Frame 3 keeps the zero bytes its record starts with as its stamp. The others get second
      // 57, 58, 59, 58 and 59 for k = 0, 1, 2, 4 and 5, so the two devices share times.
      if (k != 3) record.Stamp(2026, 12, 18, 23, 59, static_cast<unsigned char>(57 + k % 3));
      for (int n = 0; n < 182; ++n) {
        // Spreads values over the 16 bits without random numbers, so repeated calls build the same
        // bytes and a test can compare with History() again. With k = 1 and n = 100, 97700 + 40503
        // = 138203 keeps its low 16 bits, 7131.
        record.Set(n, static_cast<std::uint16_t>((static_cast<unsigned>(n) * 977U + k * 40503U) &
                                                 0xFFFFU));
      }
      // One high word per frame, with register 65 as a zero low word: NaN, infinity, -0, 12.5, a
      // value near the negative float limit and a subnormal. This comes after the loop, which
      // would otherwise overwrite registers 64 and 65.
      const std::uint16_t high_words[] = {0x7FC0, 0x7F80, 0x8000, 0x4148, 0xFF7F, 0x0001};
      record.Set(64, high_words[k]).Set(65, 0);
      record.Set(0, k == 0 ? 0 : 65535);
      const std::vector<unsigned char> frame = historyfile::EncodeFrame(
          k < 4 ? 0x0A0B0C0D : 0xFFFFFFFE, record.bytes().data(), record.bytes().size());
      bytes.append(frame.begin(), frame.end());
    }
    return bytes;
  }

  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  // RunExport returns its own status, and StatusAsMain gets the same err stream, so messages from
  // either end up in one text. An empty map makes the CSV carry registers, not named values.
  static Outcome Export(const std::string& file, const std::string& output,
                        const std::string& map = "") {
    history::CommandLine line;
    line.command = history::Command::kExport;
    line.file = file;
    line.output = output;
    line.map = map;
    std::ostringstream out;
    std::ostringstream err;
    const int status = testsupport::StatusAsMain(
        history::kOutput, err, [&] { return history::RunExport(line, out, err); });
    return {status, out.str(), err.str()};
  }

  // Takes the command line by value, so setting the command changes a copy. The lambda returns
  // kExitOk only once RunImport comes back, so a failure has to reach StatusAsMain as an exception
  // to become a status and a text in err.
  static Outcome Import(history::CommandLine line) {
    line.command = history::Command::kImport;
    std::ostringstream err;
    const int status = testsupport::StatusAsMain(history::kOutput, err, [&] {
      history::RunImport(line);
      return history::kExitOk;
    });
    return {status, "", err.str()};
  }
  static Outcome Import(const std::string& csv, const std::string& output,
                        const std::string& map = "") {
    history::CommandLine line;
    line.file = csv;
    line.output = output;
    line.map = map;
    return Import(line);
  }

  // What the directory holds besides the named files: nothing left behind.
  std::vector<std::string> Names() const {
    // The iteration order of a directory is unspecified, hence the sort before callers compare
    // with a literal list. Subdirectories appear by name, but their contents are not looked at.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TempDir dir_;
};

TEST_F(HistoryImport, ExportImportExportGivesTheSameCsvByteForByte) {
  const std::string original = History();
  dir_.Write("h.bin", original);
  dir_.Write("map.ini", kMap);
  for (const std::string& map : {std::string(), Path("map.ini")}) {
    SCOPED_TRACE(map.empty() ? "registers" : "map");
    ASSERT_EQ(Export(Path("h.bin"), Path("first.csv"), map).status, 0);
    const Outcome imported = Import(Path("first.csv"), Path("back.bin"), map);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    // With a map, back.bin holds only what the map names, so its bytes may differ from the
    // original. A second export is the comparison that fits both rounds.
    ASSERT_EQ(Export(Path("back.bin"), Path("second.csv"), map).status, 0);
    const std::string first = ReadFile(Path("first.csv"));
    EXPECT_GT(first.size(), 600U);
    EXPECT_EQ(ReadFile(Path("second.csv")), first);
    // Every register is in the CSV, so the history comes back frame for frame.
    if (map.empty()) {
      EXPECT_EQ(ReadFile(Path("back.bin")), original);
    }
  }
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"back.bin", "first.csv", "h.bin", "map.ini", "second.csv"}));
}

TEST_F(HistoryImport, ValuesFromAnotherSystemGoToTheNearestStepOfTheirRegisters) {
  dir_.Write("map.ini", kMap);
  // Columns by name in any order, without units, the device and data id
  // given on the command line.
  dir_.Write("day.csv",
             "\xEF\xBB\xBFoutdoor,time,volts\r\n"
             "-4.5,2026-12-18T00:00:00,230.04\n"
             "1e3,2026-12-18T00:00:01,\"231\"\n");
  history::CommandLine line;
  line.file = Path("day.csv");
  line.output = Path("day.bin");
  line.map = Path("map.ini");
  line.device = "0x00c0ffee";
  line.data_id = 5156;
  const Outcome imported = Import(line);
  ASSERT_EQ(imported.status, 0) << imported.err;
  ASSERT_EQ(Export(Path("day.bin"), Path("day-out.csv"), Path("map.ini")).status, 0);
  const std::string csv = ReadFile(Path("day-out.csv"));
  // 230.04 V at scale 0.1 is 2300.4 steps, stored as 2300 and read back as 230.0. Values without a
  // column come from registers left at 0, so only their offsets show: -30.00 for temperature and
  // 100 for level.
  EXPECT_NE(
      csv.find("\r\n2026-12-18T00:00:00,0x00c0ffee,5156,230.0,-30.00,0.000,0.000,100,-4.5,0\r\n"),
      std::string::npos)
      << csv;
  // The quoted 231 is read as a plain number, and 1e3 comes back as 1000. The line ends in the
  // search pin the whole row and show that export writes CR LF, though these input rows ended with
  // LF alone.
  EXPECT_NE(
      csv.find("\r\n2026-12-18T00:00:01,0x00c0ffee,5156,231.0,-30.00,0.000,0.000,100,1000,0\r\n"),
      std::string::npos)
      << csv;
}

TEST_F(HistoryImport, ARowThatCannotBeStoredWritesNothing) {
  dir_.Write("map.ini", kMap);
  // The output already exists with a full history, so a rejected import that truncated or partly
  // rewrote it would show.
  const std::string earlier = dir_.Write("out.bin", History()).string();
  const std::string head = "time,device,data_id,";
  const std::string good = "2026-12-18T00:00:00,0x0a0b0c0d,5156,";
  struct Case {
    const char* what;
    std::string csv;
    bool mapped;
    std::string message;
  };
  // The limit cases lie one step outside their type: 6553.6 / 0.1 is 65536, -32.769 / 0.001 is
  // -32769, 4294967.296 / 0.001 is 2^32, and 2147483748 less the offset 100 is 2147483648. 1e39
  // exceeds the largest float, about 3.4e38. An unquoted 12,5 splits into two fields, which makes
  // five under a header of four. The last row is 5 MiB without a line end, over the 4 MiB bound on
  // a row.
  const std::vector<Case> cases = {
      {"u16 above its range", head + "volts\r\n" + good + "6553.6\r\n", true,
       "day.csv:2: column 'volts': '6553.6' does not fit u16"},
      {"u16 below zero", head + "volts\r\n" + good + "-0.1\r\n", true, "does not fit u16"},
      {"i16 below its range", head + "current\r\n" + good + "-32.769\r\n", true,
       "does not fit i16"},
      {"u32 with an offset", head + "energy\r\n" + good + "4294967.296\r\n", true,
       "does not fit u32"},
      {"i32 past its offset", head + "level\r\n" + good + "2147483748\r\n", true,
       "does not fit i32"},
      {"an integer type's infinity", head + "volts\r\n" + good + "inf\r\n", true,
       "'inf' is no value of u16"},
      {"an integer type's empty field", head + "volts\r\n" + good + "\r\n", true,
       "'' is no value of u16"},
      {"f32 beyond the float range", head + "outdoor\r\n" + good + "1e39\r\n", true,
       "'1e39' lies beyond the range of f32"},
      {"a decimal comma", head + "outdoor\r\n" + good + "12,5\r\n", true, "5 fields, not the 4"},
      {"text", head + "volts\r\n" + good + "twelve\r\n", true, "'twelve' is no number"},
      {"a register above 65535", head + "reg_0\r\n" + good + "65536\r\n", false,
       "column 'reg_0': '65536' is no register value"},
      {"a negative register", head + "reg_0\r\n" + good + "-1\r\n", false, "is no register value"},
      {"a bad time", head + "reg_0\r\n2026-02-30T00:00:00,0x0a0b0c0d,5156,1\r\n", false,
       "column 'time': '2026-02-30T00:00:00' is not a time"},
      {"a device index", head + "reg_0\r\n2026-12-18T00:00:00,3,5156,1\r\n", false,
       "column 'device': '3' is no device key"},
      {"a data id past 32 bits", head + "reg_0\r\n2026-12-18T00:00:00,0x0a0b0c0d,4294967296,1\r\n",
       false, "column 'data_id': '4294967296' is no data id"},
      {"an unknown column", head + "volts,watts\r\n" + good + "1,2\r\n", true,
       "the column 'watts' is no value of the map"},
      {"a column twice", head + "reg_1,reg_1\r\n" + good + "1,2\r\n", false,
       "the column 'reg_1' comes twice"},
      {"no time column", "device,data_id,reg_0\r\n0x0a0b0c0d,5156,1\r\n", false,
       "the CSV has no column 'time'"},
      {"a quote not closed", head + "reg_0\r\n" + good + "\"1\r\n", false, "a quote is not closed"},
      {"no row", head + "reg_0\r\n", false, "a header but no row"},
      {"a row without end", head + "reg_0\r\n" + good + std::string(5U << 20U, '1'), false,
       "day.csv: line 2: a row longer than 4 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("day.csv", c.csv);
    const Outcome run = Import(Path("day.csv"), earlier, c.mapped ? Path("map.ini") : "");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(earlier), History());
    EXPECT_EQ(Names(), (std::vector<std::string>{"day.csv", "map.ini", "out.bin"}));
  }
}

TEST_F(HistoryImport, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  const std::string history = History();
  dir_.Write("h.bin", history);
  dir_.Write("map.ini", kMap);
  ASSERT_EQ(Export(Path("h.bin"), Path("h.csv")).status, 0);
  const std::string csv = ReadFile(Path("h.csv"));
  // Two links and a detour are further ways to name h.bin. The hard link has another name and
  // nothing to resolve, so comparing paths alone would miss it. The directory sub has to exist
  // because the system walks through it before going back up.
  fs::create_symlink(Path("h.bin"), Path("link.bin"));
  fs::create_hard_link(Path("h.bin"), Path("hard.bin"));
  fs::create_directories(Path("sub"));
  const std::string through_dir = Path("sub") + "/../h.bin";
  for (const std::string& output :
       {Path("h.bin"), Path("link.bin"), Path("hard.bin"), through_dir}) {
    SCOPED_TRACE(output);
    const Outcome run = Export(Path("h.bin"), output);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("-o " + output + ": is the input " + Path("h.bin")), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(Export(Path("h.bin"), Path("map.ini"), Path("map.ini")).status, 2);
  EXPECT_EQ(Import(Path("h.csv"), Path("h.csv")).status, 2);
  EXPECT_EQ(ReadFile(Path("h.bin")), history);
  EXPECT_EQ(ReadFile(Path("h.csv")), csv);
  EXPECT_EQ(ReadFile(Path("map.ini")), kMap);
}

TEST_F(HistoryImport, AFailedExportKeepsTheEarlierFileAndALinkKeepsItsTarget) {
  dir_.Write("h.bin", History());
  dir_.Write("no-history.bin", "not a history");
  ASSERT_EQ(Export(Path("h.bin"), Path("h.csv")).status, 0);
  const std::string csv = ReadFile(Path("h.csv"));
  // One input has the wrong content and the other does not exist; both runs point at an output
  // that already holds a good export.
  EXPECT_EQ(Export(Path("no-history.bin"), Path("h.csv")).status, 2);
  EXPECT_EQ(Export(Path("missing.bin"), Path("h.csv")).status, 2);
  EXPECT_EQ(ReadFile(Path("h.csv")), csv);

  // Through a link the export replaces the link's target, and the link stays.
  fs::create_directories(Path("real"));
  // The link is made before its target exists. The next statement creates the target through the
  // real directory, and its temporary stream closes the file before the export runs.
  fs::create_symlink(Path("real") + "/day.csv", Path("day.csv"));
  std::ofstream(Path("real") + "/day.csv") << "old";
  ASSERT_EQ(Export(Path("h.bin"), Path("day.csv")).status, 0);
  EXPECT_TRUE(fs::is_symlink(Path("day.csv")));
  EXPECT_EQ(ReadFile(Path("real") + "/day.csv"), csv);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"day.csv", "h.bin", "h.csv", "no-history.bin", "real"}));
}

}  // namespace
