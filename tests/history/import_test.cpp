// meltrix7c-history import and the outputs of export and import on real
// files: what export writes, import reads back to the same records, and no
// output ever replaces an input or an earlier file with less.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/register-map/record_bytes.h"
#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/desk/failure.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history/command_line.h"
#include "tools/history/commands.h"
#include "tools/history/history_check.h"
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

// What one run of a command came to. The helpers below return it as a braced list, {status, out,
// err}, so the order of the fields matters: swapping the two strings would still compile.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs export and import inside the test process, with string streams where the program would
// print, so a test can look at the exit status, both texts and the files. gtest builds a new
// fixture for each test, so each one starts with a TempDir of its own.
class HistoryImport : public ::testing::Test {
 protected:
  // Frames of two devices with varied registers (the f32 ones among them
  // holding a NaN, an infinity and -0), one with a stamp of zeros.
  std::string History() const {
    std::string bytes;
    // Frames 0 to 3 belong to device 0x0a0b0c0d, frames 4 and 5 to 0xfffffffe, and the data ids
    // alternate between 5156 and 5157. Nothing here is random: a second call gives the same bytes,
    // which lets a test compare a file with a fresh History().
    for (unsigned k = 0; k < 6; ++k) {
      RecordBytes record;
      record.DataId(5156 + k % 2);
      // Frame 3 gets no stamp and so keeps its zeros; the others end in second 57, 58 or 59.
      if (k != 3) record.Stamp(2026, 12, 18, 23, 59, static_cast<unsigned char>(57 + k % 3));
      for (int n = 0; n < 182; ++n) {
        // The pattern wraps at 16 bits, so neighbouring registers and frames differ and a swapped
        // or shifted one shows. In frame 1, register 26 is 26 * 977 + 40503 = 65905, which wraps
        // to 369.
        record.Set(n, static_cast<std::uint16_t>((static_cast<unsigned>(n) * 977U + k * 40503U) &
                                                 0xFFFFU));
      }
      // One f32 per frame for [outdoor], high word in register 64 and a zero low word in 65: NaN,
      // infinity, -0, 12.5, a large negative number and a subnormal. This has to follow the loop
      // above, which fills these registers too.
      const std::uint16_t high_words[] = {0x7FC0, 0x7F80, 0x8000, 0x4148, 0xFF7F, 0x0001};
      record.Set(64, high_words[k]).Set(65, 0);
      // Register 0 takes both ends of the 16-bit range: 0 in the first frame, 65535 in the rest.
      record.Set(0, k == 0 ? 0 : 65535);
      const std::vector<unsigned char> frame = historyfile::EncodeFrame(
          k < 4 ? 0x0A0B0C0D : 0xFFFFFFFE, record.bytes().data(), record.bytes().size());
      bytes.append(frame.begin(), frame.end());
    }
    return bytes;
  }

  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  // Fills in the options as a parsed command line would hold them. With an empty map the columns
  // are plain registers, reg_N, instead of the map's values.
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

  // The form for tests that need more options, such as the device, the data id or the number of
  // registers. It takes the line by value and sets the command itself, so the caller need not.
  static Outcome Import(history::CommandLine line) {
    line.command = history::Command::kImport;
    std::ostringstream out;
    std::ostringstream err;
    // RunImport returns no status: it either comes back or throws. The lambda supplies the success
    // status, and StatusAsMain makes a failure into a status and a text in err, so that a refusal
    // reaches the test as a plain Outcome.
    const int status = testsupport::StatusAsMain(history::kOutput, err, [&] {
      history::RunImport(line, out);
      return desk::kExitOk;
    });
    return {status, out.str(), err.str()};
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
    std::vector<std::string> names;
    // The iterator does not descend, so a subdirectory counts as one name.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order; sorted, the names can be compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TempDir dir_;
};

// Compares the CSV before and after a trip through import, once with plain registers and once with
// each map. The rounds share the file names, so each one also replaces the output of the round
// before.
TEST_F(HistoryImport, ExportImportExportGivesTheSameCsvByteForByte) {
  const std::string original = History();
  dir_.Write("h.bin", original);
  dir_.Write("map.ini", kMap);
  // A unit that export shows escaped names its column all the same.
  dir_.Write("shown.ini", std::string(kMap) + "[odd]\nregister = 90\ntype = u16\nunit = V\\\x1b\n");
  for (const std::string& map : {std::string(), Path("map.ini"), Path("shown.ini")}) {
    SCOPED_TRACE(map.empty() ? "registers" : map);
    ASSERT_EQ(Export(Path("h.bin"), Path("first.csv"), map).status, 0);
    const Outcome imported = Import(Path("first.csv"), Path("back.bin"), map);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    ASSERT_EQ(Export(Path("back.bin"), Path("second.csv"), map).status, 0);
    const std::string first = ReadFile(Path("first.csv"));
    // Two empty exports would be equal as well; the size makes sure there are rows to compare.
    EXPECT_GT(first.size(), 600U);
    EXPECT_EQ(ReadFile(Path("second.csv")), first);
    // Every register is in the CSV, so the history comes back frame for frame.
    if (map.empty()) {
      EXPECT_EQ(ReadFile(Path("back.bin")), original);
    }
  }
  // Just the files the test asked for: no temporary file of an export or import is left.
  EXPECT_EQ(Names(), (std::vector<std::string>{"back.bin", "first.csv", "h.bin", "map.ini",
                                               "second.csv", "shown.ini"}));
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
  // The CSV has no device or data_id column, so these two supply them for each row.
  line.device = "0x00c0ffee";
  line.data_id = 5156;
  const Outcome imported = Import(line);
  ASSERT_EQ(imported.status, 0) << imported.err;
  ASSERT_EQ(Export(Path("day.bin"), Path("day-out.csv"), Path("map.ini")).status, 0);
  // With scale 0.1, 230.04 is 2300.4 steps; the register takes 2300 and exports as 230.0. The
  // values without a column come from registers of zero, so they show their offset: -30.00 for
  // temperature, 100 for level.
  const std::string csv = ReadFile(Path("day-out.csv"));
  EXPECT_NE(
      csv.find("\r\n2026-12-18T00:00:00,0x00c0ffee,5156,230.0,-30.00,0.000,0.000,100,-4.5,0\r\n"),
      std::string::npos)
      << csv;
  EXPECT_NE(
      csv.find("\r\n2026-12-18T00:00:01,0x00c0ffee,5156,231.0,-30.00,0.000,0.000,100,1000,0\r\n"),
      std::string::npos)
      << csv;
}

// Each case tries to import one bad CSV over an existing history and expects a failing status, a
// message that names the trouble, and the old file untouched.
TEST_F(HistoryImport, ARowThatCannotBeStoredWritesNothing) {
  dir_.Write("map.ini", kMap);
  // The earlier history that each failing import is told to write to.
  const std::string earlier = dir_.Write("out.bin", History()).string();
  const std::string head = "time,device,data_id,";
  const std::string good = "2026-12-18T00:00:00,0x0a0b0c0d,5156,";
  struct Case {
    const char* what;
    std::string csv;
    // Whether the import gets map.ini. With it the columns are value names such as volts, without
    // it reg_N.
    bool mapped;
    // Part of the expected error text, looked for with find, so a case can give just the words
    // that matter to it.
    std::string message;
  };
  // The numbers sit one step past a limit. For volts, 6553.6 / 0.1 is 65536, one more than a u16
  // holds; for current, -32.769 / 0.001 is -32769. For energy, 4294967.296 / 0.001 is 2 to the
  // 32nd. The offset comes off first for level: 2147483748 - 100 is 2147483648, one past the
  // largest i32. For f32, 3.40282357e+38 lies just past the midpoint above the largest float and
  // would round to infinity.
  const std::vector<Case> cases = {
      {"u16 above its range", head + "volts\r\n" + good + "6553.6\r\n", true,
       "day.csv:2: column 'volts': '6553.6' does not fit u16"},
      {"u16 below zero", head + "volts\r\n" + good + "-0.1\r\n", true, "does not fit u16"},
      // Below zero by less than half a step rounds to -0, which is no u16.
      {"u16 rounding to -0", head + "volts\r\n" + good + "-0.04\r\n", true,
       "'-0.04' does not fit u16"},
      {"u32 rounding to -0", head + "energy\r\n" + good + "-0.0001\r\n", true,
       "'-0.0001' does not fit u32"},
      {"u32 half a step below zero", head + "energy\r\n" + good + "-0.0005\r\n", true,
       "'-0.0005' does not fit u32"},
      {"f32 rounding past the largest float", head + "outdoor\r\n" + good + "3.40282357e+38\r\n",
       true, "'3.40282357e+38' lies beyond the range of f32"},
      {"a register past what a frame holds", head + "reg_32762\r\n" + good + "1\r\n", false,
       "day.csv: the column 'reg_32762' needs records of 32763 registers (65537 bytes), more "
       "than the 65535 bytes a history frame holds (32762 registers at most)"},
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
    // The message decides whether the import failed for the right reason; the status just has to
    // be a failure.
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Checked after each case, as one import that truncated the file before reading its rows would
    // already lose the earlier records.
    EXPECT_EQ(ReadFile(earlier), History());
    // A failed import must not leave a half-written file beside the output either.
    EXPECT_EQ(Names(), (std::vector<std::string>{"day.csv", "map.ini", "out.bin"}));
  }
}

// Names the input as the output in several ways. Opening such an output for writing would empty
// the file that is still to be read, so the refusal has to come first, and the files are compared
// afterwards.
TEST_F(HistoryImport, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  const std::string history = History();
  dir_.Write("h.bin", history);
  dir_.Write("map.ini", kMap);
  ASSERT_EQ(Export(Path("h.bin"), Path("h.csv")).status, 0);
  const std::string csv = ReadFile(Path("h.csv"));
  // Neither name looks like h.bin: the symbolic link resolves to it, the hard link is a second
  // name of the same file. Comparing path texts would miss both.
  fs::create_symlink(Path("h.bin"), Path("link.bin"));
  fs::create_hard_link(Path("h.bin"), Path("hard.bin"));
  fs::create_directories(Path("sub"));
  // The directory sub has to exist, or the system could not resolve the ".." behind it. Joined as
  // text, the path keeps its detour instead of being shortened to h.bin.
  const std::string through_dir = Path("sub") + "/../h.bin";
  for (const std::string& output :
       {Path("h.bin"), Path("link.bin"), Path("hard.bin"), through_dir}) {
    SCOPED_TRACE(output);
    const Outcome run = Export(Path("h.bin"), output);
    EXPECT_EQ(run.status, 2);
    // The message repeats the output as it was typed and names the input it turned out to be.
    EXPECT_NE(run.err.find("-o " + output + ": is the input " + Path("h.bin")), std::string::npos)
        << run.err;
  }
  // The map is an input as well, so it is protected like the history; the next line does the same
  // for the CSV of an import.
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
  // One input exists but holds no history, the other does not exist. Both exports fail with status
  // 2, and h.csv must still hold the good export from above.
  EXPECT_EQ(Export(Path("no-history.bin"), Path("h.csv")).status, 2);
  EXPECT_EQ(Export(Path("missing.bin"), Path("h.csv")).status, 2);
  EXPECT_EQ(ReadFile(Path("h.csv")), csv);

  // Through a link the export replaces the link's target, and the link stays.
  fs::create_directories(Path("real"));
  // A symbolic link may be made before its target exists; the next line then creates the target
  // through its own path. That unnamed ofstream is closed at the end of its statement, so "old" is
  // on disk before the export runs.
  fs::create_symlink(Path("real") + "/day.csv", Path("day.csv"));
  std::ofstream(Path("real") + "/day.csv") << "old";
  ASSERT_EQ(Export(Path("h.bin"), Path("day.csv")).status, 0);
  // Replacing the output by renaming a new file onto day.csv would turn the link into a plain file
  // and leave "old" in real/day.csv. This and the next check rule out both.
  EXPECT_TRUE(fs::is_symlink(Path("day.csv")));
  EXPECT_EQ(ReadFile(Path("real") + "/day.csv"), csv);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"day.csv", "h.bin", "h.csv", "no-history.bin", "real"}));
}

// Every text export writes goes back to a record that exports to the same
// text: each type and word order, under scales and offsets that round,
// flip the sign or leave the float range, with the extremes of each type
// (the largest floats, the smallest subnormal, -0, infinities, NaN).
TEST_F(HistoryImport, EveryTypeScaleAndOffsetComesBackByteForByte) {
  struct Column {
    const char* type;
    const char* words;  // nullptr for a 16-bit type
    // The register contents to try, as bits. A 16-bit type uses the low half.
    std::vector<std::uint32_t> raws;
  };
  const std::vector<std::uint32_t> integers16 = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 12345};
  const std::vector<std::uint32_t> integers32 = {0,          1,          0x7FFFFFFF,
                                                 0x80000000, 0xFFFFFFFF, 0x12345678};
  const std::vector<std::uint32_t> floats = {
      0x7F7FFFFF,  // the largest float, exported as 3.4028235e+38
      0xFF7FFFFF,  // and its negative
      0x00000001,  // the smallest subnormal
      0x80000001,  // and its negative
      0x80000000,  // -0
      0x007FFFFF,  // the largest subnormal
      0x00800000,  // the smallest normal
      0x3DCCCCCD,  // 0.1
      0x7F800000,  // inf
      0xFF800000,  // -inf
      0x7FC00000,  // NaN, exported as an empty field
      0x4B7FFFFF,  // 16777215
  };
  const std::vector<Column> columns = {
      {"u16", nullptr, integers16},      {"i16", nullptr, integers16},
      {"u32", "high-first", integers32}, {"u32", "low-first", integers32},
      {"i32", "high-first", integers32}, {"i32", "low-first", integers32},
      {"f32", "high-first", floats},     {"f32", "low-first", floats},
  };
  // Kept as text because they are pasted into the map as they stand; a double printed back could
  // read differently.
  const std::vector<std::pair<const char*, const char*>> scalings = {
      {"1", "0"},       {"0.1", "0"},  {"0.01", "-30"},   {"-0.5", "0"},
      {"1000", "0.25"}, {"1e-7", "0"}, {"-0.001", "5000"}};
  // Builds one map with all eight columns under the same scale and offset, one history that walks
  // through the raw values, and then does export, import and export.
  for (const auto& [scale, offset] : scalings) {
    SCOPED_TRACE(std::string("scale ") + scale + ", offset " + offset);
    std::string map;
    int next = 0;
    std::vector<int> first;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Registers are handed out without gaps: the two 16-bit columns take 0 and 1, the six 32-bit
      // ones start at 2, 4, 6, 8, 10 and 12.
      first.push_back(next);
      map += "[v" + std::to_string(c) + "]\nregister = " + std::to_string(next) +
             "\ntype = " + columns[c].type + "\nscale = " + scale + "\noffset = " + offset + "\n";
      if (columns[c].words != nullptr) map += std::string("words = ") + columns[c].words + "\n";
      next += columns[c].words != nullptr ? 2 : 1;
    }
    dir_.Write("map.ini", map);
    std::string history;
    // One frame per float. There are 12 floats and 6 integers, so the modulo below goes through
    // the integers twice.
    for (std::size_t k = 0; k < floats.size(); ++k) {
      RecordBytes record;
      record.DataId(5156).Stamp(2026, 12, 18, 10, 0, static_cast<unsigned char>(k));
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::uint32_t raw = columns[c].raws[k % columns[c].raws.size()];
        const auto high = static_cast<std::uint16_t>(raw >> 16U);
        const auto low = static_cast<std::uint16_t>(raw & 0xFFFFU);
        if (columns[c].words == nullptr) {
          record.Set(first[c], low);
        } else {
          // Splits the value the way the map will read it: 0x12345678 is stored as 0x1234, 0x5678
          // when high-first and as 0x5678, 0x1234 when low-first.
          const bool high_first = std::string(columns[c].words) == "high-first";
          record.Set(first[c], high_first ? high : low).Set(first[c] + 1, high_first ? low : high);
        }
      }
      const std::vector<unsigned char> frame =
          historyfile::EncodeFrame(0x0A0B0C0D, record.bytes().data(), record.bytes().size());
      history.append(frame.begin(), frame.end());
    }
    dir_.Write("h.bin", history);
    ASSERT_EQ(Export(Path("h.bin"), Path("first.csv"), Path("map.ini")).status, 0);
    const Outcome imported = Import(Path("first.csv"), Path("back.bin"), Path("map.ini"));
    ASSERT_EQ(imported.status, 0) << imported.err;
    ASSERT_EQ(Export(Path("back.bin"), Path("second.csv"), Path("map.ini")).status, 0);
    const std::string csv = ReadFile(Path("first.csv"));
    // The texts are compared, not the binary files, as the promise is about what export shows: a
    // NaN, for one, goes through the CSV as an empty field.
    EXPECT_EQ(ReadFile(Path("second.csv")), csv);
    // With scale 1 and offset 0 the exported text is the float itself, so its exact spelling can
    // be checked. The comma on each side makes the match a whole field; without it 3.4028235e+38
    // would also be found inside its negative.
    if (std::string(scale) == "1") {
      EXPECT_NE(csv.find(",3.4028235e+38,"), std::string::npos) << csv;
      EXPECT_NE(csv.find(",-3.4028235e+38,"), std::string::npos) << csv;
      EXPECT_NE(csv.find(",1e-45,"), std::string::npos) << csv;
      EXPECT_NE(csv.find(",-0,"), std::string::npos) << csv;
    }
  }
}

// A record as long as a frame holds is written and checks intact; the
// summary says how long the records are and why.
TEST_F(HistoryImport, SaysTheRecordsItWroteAndWhereTheirLengthCameFrom) {
  dir_.Write("map.ini", kMap);
  const std::string row = "2026-12-18T00:00:00,0x0a0b0c0d,5156,";
  // The column reg_32761 needs 32762 registers. At two bytes each plus 11 further bytes that makes
  // 65535, the most a 16-bit length can say.
  dir_.Write("wide.csv", "time,device,data_id,reg_32761\r\n" + row + "7\r\n" + row + "8\r\n");
  dir_.Write("volts.csv", "time,device,data_id,volts\r\n" + row + "230.0\r\n");
  struct Case {
    std::string csv;
    std::string map;
    // What --registers gives; nullopt stands for the option left out.
    std::optional<int> registers;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"wide.csv", "", std::nullopt,
       "out.bin: 2 records of 32762 registers (65535 bytes), the highest reg_N column + 1"},
      {"wide.csv", "", 32762,
       "out.bin: 2 records of 32762 registers (65535 bytes), as --registers"},
      {"volts.csv", Path("map.ini"), std::nullopt,
       "out.bin: 1 record of 182 registers (375 bytes), the default with --map, meltrix7c_1's; "
       "--registers N for another device type\n"},
      {"volts.csv", Path("map.ini"), 150,
       "out.bin: 1 record of 150 registers (311 bytes), as --registers gives\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv + (c.registers ? " --registers" : ""));
    history::CommandLine line;
    line.file = Path(c.csv);
    line.output = Path("out.bin");
    line.map = c.map;
    line.registers = c.registers;
    const Outcome run = Import(line);
    ASSERT_EQ(run.status, 0) << run.err;
    // Path puts the directory in front of the whole sentence, which starts with out.bin, so the
    // summary must name the output by its full path.
    EXPECT_NE(run.out.find(Path(c.says)), std::string::npos) << run.out;
    std::ostringstream checked;
    // Reads the file back with the program's own check, so a length that was printed but not
    // stored correctly would show.
    EXPECT_EQ(history::CheckHistory(Path("out.bin"), checked), 0) << checked.str();
  }
  // The codec refuses what its 16-bit length cannot hold.
  EXPECT_THROW(historyfile::EncodeFrame(1, std::vector<unsigned char>(65536).data(), 65536),
               desk::Failure);
}

// A map value past the records' registers names the map, the line of its
// register and what to give instead; nothing is written.
TEST_F(HistoryImport, AMapValuePastTheRecordsNamesItsLine) {
  dir_.Write("map.ini", kMap);
  dir_.Write("volts.csv", "time,device,data_id,volts\r\n2026-12-18T00:00:00,0x0a0b0c0d,5156,1\r\n");
  history::CommandLine line;
  line.file = Path("volts.csv");
  line.output = Path("out.bin");
  line.map = Path("map.ini");
  // Registers 0 to 99 exist then, in records of 100 * 2 + 11 = 211 bytes. Of the map's values just
  // [current] lies beyond them, so the line reported is certain.
  line.registers = 100;  // [current] is at register 140, its register on line 13
  const Outcome run = Import(line);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(Path("map.ini") +
                         ":13: register 140 is outside 0..99: the records hold 100 registers "
                         "(211 bytes), as --registers gives"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

}  // namespace
