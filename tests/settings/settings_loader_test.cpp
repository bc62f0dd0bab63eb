// The settings loader: the mode, the choice and reading of the signal file,
// the two shapes of "thresholdSetting", and the log lines of each.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ini_parser.hpp>

#include "settings_fixture.h"
#include "unidata/signal_file.h"

namespace {

using settings_test::LoaderFixture;
using settings_test::Outcome;
using Lines = std::vector<std::string>;
using AiMap = std::map<std::string, std::pair<std::string, std::string>>;
using TextMap = std::map<std::string, std::string>;

// Logged just before an empty "parse ini/yaml filename:" line when mode 1 finds no signal file.
// The tests that give no file expect this pair of lines as the sign that mode 1 ran.
const char kNotFound[] = "data_id:5156 model:meltrix7c_1 b ini not found";

// The three members of one threshold kind, e.g. Kind("Up", "55", "50", "2").
std::string Kind(const std::string& kind, const std::string& value, const std::string& recover,
                 const std::string& level) {
  // The result has no braces, so that several kinds can be joined with commas inside one signal's
  // object. The example above gives "UpValue":"55","UpReconverValue":"50","UpAlarmLevel":"2". The
  // spelling "ReconverValue" is part of the key and has to stay, or the kind counts as incomplete
  // and makes no entry.
  return "\"" + kind + "Value\":\"" + value + "\",\"" + kind + "ReconverValue\":\"" + recover +
         "\",\"" + kind + "AlarmLevel\":\"" + level + "\"";
}

// The ways a load can end, as far as the tests tell them apart: no exception, a section missing
// from the parsed file, a file that could not be read or parsed, and the rest, JSON errors among
// them.
enum class Error { kNone, kBadPath, kIniParser, kOther };

Error KindOf(const std::exception_ptr& error) {
  if (!error) return Error::kNone;
  try {
    // The type behind an exception_ptr can only be seen by throwing it again. The two property
    // tree types are siblings, so neither handler hides the other.
    std::rethrow_exception(error);
  } catch (const boost::property_tree::ptree_bad_path&) {
    return Error::kBadPath;
  } catch (const boost::property_tree::ini_parser_error&) {
    return Error::kIniParser;
  } catch (...) {
    return Error::kOther;
  }
}

// Pins the search order: "ini/" before "ini/talvor/", within a directory the data id before the
// model name, and for the same name ".yaml" before ".ini". Each case from the third on drops the
// winner of the one before it, so the next candidate has to win.
TEST(SettingsLoader, ChoosesTheFirstSignalFileThatExists) {
  const std::vector<std::string> all = {"ini/5156.yaml",
                                        "ini/5156.ini",
                                        "ini/meltrix7c_1.yaml",
                                        "ini/meltrix7c_1.ini",
                                        "ini/talvor/5156.yaml",
                                        "ini/talvor/5156.ini",
                                        "ini/talvor/meltrix7c_1.yaml",
                                        "ini/talvor/meltrix7c_1.ini"};
  struct Case {
    std::vector<std::string> existing;
    std::string chosen;  // relative to "./", empty for none
  };
  const Case cases[] = {
      {{}, ""},
      {all, "ini/5156.yaml"},
      {{"ini/5156.ini", "ini/meltrix7c_1.yaml", "ini/talvor/5156.yaml"}, "ini/5156.ini"},
      {{"ini/meltrix7c_1.yaml", "ini/meltrix7c_1.ini", "ini/talvor/5156.ini"},
       "ini/meltrix7c_1.yaml"},
      {{"ini/meltrix7c_1.ini", "ini/talvor/5156.yaml"}, "ini/meltrix7c_1.ini"},
      {{"ini/talvor/5156.yaml", "ini/talvor/5156.ini"}, "ini/talvor/5156.yaml"},
      {{"ini/talvor/5156.ini", "ini/talvor/meltrix7c_1.yaml"}, "ini/talvor/5156.ini"},
      {{"ini/talvor/meltrix7c_1.yaml", "ini/talvor/meltrix7c_1.ini"},
       "ini/talvor/meltrix7c_1.yaml"},
      {{"ini/talvor/meltrix7c_1.ini"}, "ini/talvor/meltrix7c_1.ini"},
      // Near misses are not candidates.
      {{"ini/5156", "ini/5156.INI", "ini/meltrix7c_1.yml", "5156.ini", "talvor/5156.ini",
        "ini/other/meltrix7c_1.ini"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("chosen: " + c.chosen);
    // A new fixture for each case brings a new working directory, so files written for an earlier
    // case cannot be found by a later one.
    LoaderFixture bench;
    // Every file is a valid signal file naming itself, so a file that is
    // read shows which one it was; ".yaml" files included.
    for (const std::string& file : c.existing) {
      // The [ALARM] section is needed although the test is about the choice of file: without it
      // the load would end with a bad path error.
      bench.Write(file, "[AI]\nfrom=" + file + ",loaded\n[ALARM]\nA=1\n");
    }
    const Outcome out = bench.Load("{}");
    ASSERT_EQ(KindOf(out.error), Error::kNone);
    EXPECT_EQ(bench.device.b_mode_, 1);

    // A ".yaml" file can be chosen and logged, but nothing is taken from it. The test for an empty
    // name has to come first, because size() - 4 would wrap around on an empty string and substr
    // would throw.
    const bool read = !c.chosen.empty() && c.chosen.substr(c.chosen.size() - 4) == ".ini";
    Lines expected;
    if (c.chosen.empty()) {
      expected = {kNotFound, "parse ini/yaml filename:"};
    } else {
      // The "AI" line appears for a ".yaml" choice too; only the entry lines after it are missing,
      // as the table is empty.
      expected = {"parse ini/yaml filename:./" + c.chosen, "AI 5156"};
      if (read) expected.push_back("first:from second:" + c.chosen + " name:loaded");
    }
    EXPECT_EQ(out.lines, expected);
    const AiMap ai = read ? AiMap{{"from", {c.chosen, "loaded"}}} : AiMap{};
    const TextMap alarms = read ? TextMap{{"A", "1"}} : TextMap{};
    EXPECT_EQ(bench.device.ai_signal_map_, ai);
    EXPECT_EQ(bench.device.alarm_signal_map_, alarms);
  }
}

TEST(SettingsLoader, ModeFromAppSetting) {
  const Lines mode1 = {kNotFound, "parse ini/yaml filename:"};
  struct Case {
    const char* config;
    int mode;
    Lines lines;
  };
  // The lines also show which branch ran. Mode 1 looks for a signal file, mode 3 logs "here 1",
  // and the other modes here log nothing after the mode itself.
  const Case cases[] = {
      {R"({})", 1, mode1},
      {R"({"appSetting": {"b_mode": "5"}})", 5, {"InitSetting 5156 b_mode_:5"}},
      {R"({"appSetting": {"b_mode": 5}})", 5, {"InitSetting 5156 b_mode_:5"}},
      {R"({"appSetting": {"b_mode": "  5 and more"}})", 5, {"InitSetting 5156 b_mode_:5"}},
      {R"({"appSetting": {"b_mode": "5abc"}})", 5, {"InitSetting 5156 b_mode_:5"}},
      {R"({"appSetting": {"b_mode": "abc"}})", 0, {"InitSetting 5156 b_mode_:0"}},
      {R"({"appSetting": {"b_mode": ""}})", 0, {"InitSetting 5156 b_mode_:0"}},
      {R"({"appSetting": {"b_mode": true}})", 0, {"InitSetting 5156 b_mode_:0"}},
      {R"({"appSetting": {"b_mode": -2}})", -2, {"InitSetting 5156 b_mode_:-2"}},
      {R"({"appSetting": {"b_mode": 3.9}})", 3, {"InitSetting 5156 b_mode_:3", "here 1"}},
      {R"({"appSetting": {"b_mode": "1"}})",
       1,
       {"InitSetting 5156 b_mode_:1", kNotFound, "parse ini/yaml filename:"}},
      // Beyond 32 bits: saturated, as strtol does where long has 32 bits.
      {R"({"appSetting": {"b_mode": "99999999999"}})",
       INT_MAX,
       {"InitSetting 5156 b_mode_:2147483647"}},
      {R"({"appSetting": {"b_mode": "-99999999999"}})",
       INT_MIN,
       {"InitSetting 5156 b_mode_:-2147483648"}},
      // Not given: the mode stays, nothing is logged.
      {R"({"appSetting": [{"b_mode": 5}]})", 1, mode1},
      {R"({"appSetting": "b_mode=5"})", 1, mode1},
      {R"({"appSetting": null})", 1, mode1},
      {R"({"appSetting": {}})", 1, mode1},
      {R"({"appSetting": {"b_mode": null}})", 1, mode1},
      {R"({"b_mode": 5})", 1, mode1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    LoaderFixture bench;
    const Outcome out = bench.Load(c.config);
    ASSERT_EQ(KindOf(out.error), Error::kNone);
    EXPECT_EQ(bench.device.b_mode_, c.mode);
    EXPECT_EQ(out.lines, c.lines);
  }
}

// These errors are thrown before the mode is stored or logged, so a failed load leaves the device
// in mode 1 with no output.
TEST(SettingsLoader, AConfigurationOrModeWithoutTheShapeReadIsAJsonError) {
  const char* const configs[] = {
      "[]",
      "[{\"appSetting\": {\"b_mode\": 5}}]",
      "5",
      "\"text\"",
      // A mode is read as text, and an array or an object has none.
      R"({"appSetting": {"b_mode": [5]}})",
      R"({"appSetting": {"b_mode": {"value": 5}}})",
      R"({"appSetting": {"b_mode": []}, "thresholdSetting": {"a": {}}})",
  };
  for (const char* config : configs) {
    SCOPED_TRACE(config);
    LoaderFixture bench;
    const Outcome out = bench.Load(config);
    EXPECT_EQ(KindOf(out.error), Error::kOther);
    // kOther stands for any exception outside the property tree's two, so the JSON library's type
    // is checked separately.
    EXPECT_THROW(std::rethrow_exception(out.error), Json::LogicError);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_EQ(bench.device.b_mode_, 1);
  }
  // Null is no configuration at all: the defaults apply.
  LoaderFixture bench;
  const Outcome out = bench.Load("null");
  EXPECT_EQ(KindOf(out.error), Error::kNone);
  EXPECT_EQ(out.lines, (Lines{kNotFound, "parse ini/yaml filename:"}));
}

// For [AI], the text before the first comma is the first part of the pair and all the rest is the
// second, later commas included: "a,b,c" gives "a" and "b,c". Without a comma both parts are the
// whole value. Blanks around the whole value are trimmed, those next to the comma stay: " x , y  "
// gives "x " and " y".
TEST(SettingsLoader, SignalFileValuesAreSplitAtTheFirstComma) {
  LoaderFixture bench;
  bench.Write("ini/5156.ini",
              "; comment\n"
              "outside=1,x\n"
              "[AI]\n"
              "S1=S1,Battery voltage\n"
              "S2=S1\n"
              "S3=a,b,c\n"
              "S4=S1, Battery voltage\n"
              "  S5 = x , y  \n"
              "S6=0101,电池电压\n"
              "S7=,\n"
              "[ALARM]\n"
              "A1=x,y\n"
              "A2=x\n"
              "A3=,lead\n"
              "[OTHER]\n"
              "O1=1,2\n");
  Outcome out = bench.Load("{}");
  ASSERT_EQ(KindOf(out.error), Error::kNone);
  EXPECT_EQ(bench.device.ai_signal_map_, (AiMap{{"S1", {"S1", "Battery voltage"}},
                                                {"S2", {"S1", "S1"}},
                                                {"S3", {"a", "b,c"}},
                                                {"S4", {"S1", " Battery voltage"}},
                                                {"S5", {"x ", " y"}},
                                                {"S6", {"0101", "电池电压"}},
                                                {"S7", {"", ""}}}));
  // An alarm keeps only the text before the comma, so "x,y" and "x" both give "x", and ",lead"
  // gives an empty text.
  EXPECT_EQ(bench.device.alarm_signal_map_, (TextMap{{"A1", "x"}, {"A2", "x"}, {"A3", ""}}));
  EXPECT_EQ(out.lines,
            (Lines{"parse ini/yaml filename:./ini/5156.ini", "AI 5156",
                   "first:S1 second:S1 name:Battery voltage", "first:S2 second:S1 name:S1",
                   "first:S3 second:a name:b,c", "first:S4 second:S1 name: Battery voltage",
                   "first:S5 second:x  name: y", "first:S6 second:0101 name:电池电压",
                   "first:S7 second: name:"}));

  // A second run replaces entries with the same key and keeps the others,
  // and lists the whole table.
  bench.Write("ini/5156.ini", "[AI]\nS1=N1,new name\nS9=9,nine\n[ALARM]\nA2=z\n");
  // The same device loads again, so the tables still hold the first run's entries. S1 is replaced
  // and S9 is new, which makes 7 + 1 = 8 entries.
  out = bench.Load("{}");
  ASSERT_EQ(KindOf(out.error), Error::kNone);
  EXPECT_EQ(bench.device.ai_signal_map_.size(), 8U);
  EXPECT_EQ(bench.device.ai_signal_map_.at("S1"),
            std::make_pair(std::string("N1"), std::string("new name")));
  EXPECT_EQ(bench.device.ai_signal_map_.at("S9"),
            std::make_pair(std::string("9"), std::string("nine")));
  EXPECT_EQ(bench.device.alarm_signal_map_, (TextMap{{"A1", "x"}, {"A2", "z"}, {"A3", ""}}));
  // Two header lines and eight entries. The listing follows the map's key order, so S1 is at index
  // 2 and S9, the greatest key, at index 9.
  ASSERT_EQ(out.lines.size(), 10U);
  EXPECT_EQ(out.lines[2], "first:S1 second:N1 name:new name");
  EXPECT_EQ(out.lines[9], "first:S9 second:9 name:nine");
}

// An exception does not undo what was stored before it. A parse error comes before either table is
// touched, while a missing [ALARM] is noticed only after the [AI] entries have been stored.
TEST(SettingsLoader, SignalFileErrorsLeaveTheLoaderWithTheEntriesSoFar) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: the file is a directory, which cannot be read
    Error error;
    AiMap ai;
  };
  // Put into the table before the load, to show that a failing load does not clear it either.
  const AiMap kept = {{"kept", {"k", "k"}}};
  const Case cases[] = {
      {"AI but no ALARM",
       "[AI]\nS1=1,a\nS2=2\n",
       Error::kBadPath,
       {{"kept", {"k", "k"}}, {"S1", {"1", "a"}}, {"S2", {"2", "2"}}}},
      // The reader drops sections without keys.
      {"empty ALARM",
       "[AI]\nS1=1,a\n[ALARM]\n",
       Error::kBadPath,
       {{"kept", {"k", "k"}}, {"S1", {"1", "a"}}}},
      {"ALARM but no AI", "[ALARM]\nA1=1\n", Error::kBadPath, kept},
      {"malformed line", "[AI]\nS1=1,a\nno equals sign\n[ALARM]\nA1=1\n", Error::kIniParser, kept},
      {"repeated key", "[AI]\nS1=1,a\nS1=2,b\n[ALARM]\nA1=1\n", Error::kIniParser, kept},
      {"repeated section", "[AI]\nS1=1,a\n[ALARM]\nA1=1\n[AI]\nS2=2,b\n", Error::kIniParser, kept},
      {"unreadable", nullptr, Error::kIniParser, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoaderFixture bench;
    if (c.content != nullptr) {
      bench.Write("ini/5156.ini", c.content);
    } else {
      // The path is relative, so the fixture must exist by now: its constructor has moved the
      // process into the temporary directory.
      std::filesystem::create_directories("ini/5156.ini");
    }
    bench.device.ai_signal_map_ = kept;
    const Outcome out = bench.Load(R"({"appSetting": {"b_mode": 1}})");
    EXPECT_EQ(KindOf(out.error), c.error);
    // There is no "AI 5156" line: the table is listed only after both sections have been loaded,
    // so here the entries are stored without being logged.
    EXPECT_EQ(out.lines,
              (Lines{"InitSetting 5156 b_mode_:1", "parse ini/yaml filename:./ini/5156.ini"}));
    EXPECT_EQ(bench.device.ai_signal_map_, c.ai);
    EXPECT_TRUE(bench.device.alarm_signal_map_.empty());
  }
}

// The file is read inside the host process: what could block its thread or
// never end is refused unread, as a file that cannot be opened is (a
// directory among them, above).
TEST(SettingsLoader, SignalFileThatIsNotARegularFileOrIsTooLargeIsNotRead) {
  const char kPath[] = "ini/5156.ini";
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. They return void, as
    // the ASSERT macros require; a failed ASSERT leaves only the lambda, not the test.
    void (*make)(const char* path, int& held);  // `held`: a descriptor to close afterwards
  };
  const Case cases[] = {
      {"FIFO without a writer", [](const char* path, int&) { ASSERT_EQ(mkfifo(path, 0600), 0); }},
      {"FIFO held open by a silent writer",
       [](const char* path, int& held) {
         ASSERT_EQ(mkfifo(path, 0600), 0);
         // Opening a FIFO for both reading and writing does not wait for a partner on Linux. The
         // descriptor then counts as a writer that sends nothing, so a reader would get neither
         // data nor an end of file.
         held = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(held, 0);
       }},
      {"endless character device",
       [](const char* path, int&) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"one byte over the limit",
       [](const char* path, int&) {
         // The text is a valid signal file, and its last character opens a comment that takes in
         // the zero bytes added by the resize. Nothing but the size is left as a reason to refuse
         // it.
         std::ofstream(path) << "[AI]\nS1=1,a\n[ALARM]\nA1=1\n;";
         std::filesystem::resize_file(path, unidata::kMaxSignalFileBytes + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoaderFixture bench;
    // The cases make the file by direct system calls and not through the fixture's Write, so the
    // directory has to be there first.
    std::filesystem::create_directories("ini");
    int held = -1;
    c.make(kPath, held);
    bench.device.ai_signal_map_ = {{"kept", {"k", "k"}}};
    const Outcome out = bench.Load(R"({"appSetting": {"b_mode": 1}})");
    // Closed only after the load, since the silent writer has to be present while the loader looks
    // at the FIFO.
    if (held >= 0) close(held);
    // An ASSERT, because the handler below takes only this type; another exception would escape
    // from the test body.
    ASSERT_EQ(KindOf(out.error), Error::kIniParser);
    try {
      std::rethrow_exception(out.error);
    } catch (const boost::property_tree::ini_parser_error& error) {
      // The refusal looks the same as a file that cannot be opened, with the path as the loader
      // built it, "./" included.
      EXPECT_EQ(error.message(), "cannot open file");
      EXPECT_EQ(error.filename(), "./ini/5156.ini");
    }
    EXPECT_EQ(out.lines,
              (Lines{"InitSetting 5156 b_mode_:1", "parse ini/yaml filename:./ini/5156.ini"}));
    EXPECT_EQ(bench.device.ai_signal_map_, (AiMap{{"kept", {"k", "k"}}}));
    EXPECT_TRUE(bench.device.alarm_signal_map_.empty());
  }
}

// The other side of the limit: the size is inclusive, so a file of kMaxSignalFileBytes is read and
// one byte more is refused.
TEST(SettingsLoader, SignalFileOfExactlyTheSizeLimitIsRead) {
  LoaderFixture bench;
  std::string content = "[AI]\nS1=1,a\n[ALARM]\nA1=1\n;";
  // The last ";" turns the filler into a comment. Filling to one byte below the limit leaves room
  // for the line end, which brings the file to the limit exactly.
  content.resize(unidata::kMaxSignalFileBytes - 1, 'x');
  content += '\n';
  bench.Write("ini/5156.ini", content);
  const Outcome out = bench.Load("{}");
  ASSERT_EQ(KindOf(out.error), Error::kNone);
  EXPECT_EQ(bench.device.ai_signal_map_, (AiMap{{"S1", {"1", "a"}}}));
  EXPECT_EQ(bench.device.alarm_signal_map_, (TextMap{{"A1", "1"}}));
}

// In mode 3 a signal's id text is NMAlarmID, ID and SignalNumber, each followed by a semicolon, so
// b_sig gives "12;;3;". A member that is absent, null, an array or an object counts as missing and
// leaves its place empty. An empty string is a value and is not logged as missing, as e_sig shows.
// Numbers and booleans are taken as text.
TEST(SettingsLoader, Mode3KeysNamesAndIdTextsBySignal) {
  LoaderFixture bench;
  // Levels and values belong to the host's tables; the loader only prints them. The entries for
  // b_sig and e_sig show that real values are printed, the other signals show the zeros of a
  // missing entry.
  bench.device.alarm_level_map_ = {{"b_sig", 2}, {"e_sig", -1}};
  bench.device.alarm_value_map_ = {{"b_sig", 12.345678F}, {"e_sig", 1234567.0F}};
  bench.device.threshold_name_map_ = {{"a_sig", "old name"}};
  bench.device.threshold_id_map_ = {{"gone", "0;0;0;"}};
  const Outcome out = bench.Load(R"({
    "appSetting": {"b_mode": 3},
    "thresholdSetting": {
      "b_sig": {"SignalName": "Name B", "NMAlarmID": "12", "SignalNumber": 3},
      "a_sig": {},
      "c_sig": 7,
      "d_sig": {"SignalName": ["x"], "NMAlarmID": {"a": 1}, "ID": true, "SignalNumber": 2.5},
      "e_sig": {"SignalName": "", "NMAlarmID": "", "ID": -7, "SignalNumber": "x"},
      "f_sig": {"SignalName": null, "NMAlarmID": null, "ID": "1", "SignalNumber": "2"},
      "电压": {"SignalName": "U", "NMAlarmID": "A", "ID": "B"}
    }})");
  ASSERT_EQ(KindOf(out.error), Error::kNone);
  // The signals come in key order, not in the order written, so a_sig is before b_sig. c_sig is no
  // object and stops after its "here" line. Values are printed with six significant digits:
  // 12.345678 becomes 12.3457.
  EXPECT_EQ(out.lines, (Lines{"InitSetting 5156 b_mode_:3",
                              "here 1",
                              "here 2",
                              "here a_sig",
                              "5156 NMAlarmID is missing",
                              "5156 ID is missing",
                              "5156 SignalNumber is missing",
                              "mobile:a_sig:;;; level:0 value:0",
                              "here b_sig",
                              "5156 ID is missing",
                              "mobile:b_sig:12;;3; level:2 value:12.3457",
                              "here c_sig",
                              "here d_sig",
                              "5156 NMAlarmID is missing",
                              "mobile:d_sig:;true;2.5; level:0 value:0",
                              "here e_sig",
                              "mobile:e_sig:;-7;x; level:-1 value:1.23457e+06",
                              "here f_sig",
                              "5156 NMAlarmID is missing",
                              "mobile:f_sig:;1;2; level:0 value:0",
                              "here 电压",
                              "5156 SignalNumber is missing",
                              "mobile:电压:A;B;; level:0 value:0"}));
  // A name is stored only if it is text, and the empty string is. The names of c_sig, d_sig and
  // f_sig are not, so they get no entry, and a_sig, which gives none, keeps its old one.
  EXPECT_EQ(bench.device.threshold_name_map_,
            (TextMap{{"a_sig", "old name"}, {"b_sig", "Name B"}, {"e_sig", ""}, {"电压", "U"}}));
  // Mode 3 adds and replaces but does not clear: "gone" is not in the configuration and stays.
  EXPECT_EQ(bench.device.threshold_id_map_, (TextMap{{"a_sig", ";;;"},
                                                     {"b_sig", "12;;3;"},
                                                     {"d_sig", ";true;2.5;"},
                                                     {"e_sig", ";-7;x;"},
                                                     {"f_sig", ";1;2;"},
                                                     {"gone", "0;0;0;"},
                                                     {"电压", "A;B;;"}}));
  // The log line reads the host tables with the index operator, which adds
  // zero entries for the signals it looked at.
  EXPECT_EQ(
      bench.device.alarm_level_map_,
      (std::map<std::string, int>{
          {"a_sig", 0}, {"b_sig", 2}, {"d_sig", 0}, {"e_sig", -1}, {"f_sig", 0}, {"电压", 0}}));
  // Six of the seven signals; c_sig is left out before the line that looks up the level and value.
  EXPECT_EQ(bench.device.alarm_value_map_.size(), 6U);
  EXPECT_TRUE(bench.device.ai_signal_map_.empty());
  EXPECT_TRUE(bench.device.up_threshold_map_.empty());
}

// The two modes differ when there is nothing to load: mode 5 empties its threshold tables all the
// same, mode 3 leaves them as they were.
TEST(SettingsLoader, ThresholdSettingThatIsNotAnObjectLoadsNothing) {
  const char* const settings[] = {
      nullptr,  // absent
      "null",
      R"([{"ID": "1", "SignalName": "s", "UpValue": "1", "UpReconverValue": "1",
           "UpAlarmLevel": "1"}])",
      "\"text\"",
      "5",
      "false",
      "{}",
  };
  for (const char* setting : settings) {
    const std::string shown = setting == nullptr ? "absent" : setting;
    for (const int mode : {3, 5}) {
      SCOPED_TRACE(shown + " in mode " + std::to_string(mode));
      LoaderFixture bench;
      // The fields are the alarm id, the threshold, the recovery value, whether the alarm is
      // raised, and the level.
      const SignalThreshold old{"9001", 1.0F, 1.0F, true, 1};
      bench.device.up_threshold_map_ = {{"old", old}};
      bench.device.low2_threshold_map_ = {{"old", old}};
      std::string config = R"({"appSetting": {"b_mode": )" + std::to_string(mode) + "}";
      // A null pointer leaves the member out altogether, which is a different configuration from
      // one that says "thresholdSetting": null.
      if (setting != nullptr) config += std::string(R"(, "thresholdSetting": )") + setting;
      config += "}";
      const Outcome out = bench.Load(config);
      ASSERT_EQ(KindOf(out.error), Error::kNone);
      Lines expected = {"InitSetting 5156 b_mode_:" + std::to_string(mode)};
      if (mode == 3) {
        expected.push_back("here 1");
        // Any value but null is a setting, with no members unless an object.
        if (setting != nullptr && shown != "null") expected.push_back("here 2");
        EXPECT_EQ(bench.device.up_threshold_map_.size(), 1U);  // not mode 3's table
      } else {
        EXPECT_TRUE(bench.device.up_threshold_map_.empty());
        EXPECT_TRUE(bench.device.low2_threshold_map_.empty());
      }
      EXPECT_EQ(out.lines, expected);
      EXPECT_TRUE(bench.device.threshold_id_map_.empty());
      EXPECT_TRUE(bench.device.threshold_name_map_.empty());
    }
  }
}

// Mode 5 joins the ID and a suffix for the kind into the alarm id: 001 for Up, 002 for Up2, 003
// for Low and 004 for Low2, so ID 77 gives "77001" and "77003". A signal without a usable ID or
// name makes no entry at all, and a kind needs its three members.
TEST(SettingsLoader, Mode5MakesAnEntryPerCompleteKind) {
  LoaderFixture bench;
  const std::string up = Kind("Up", "1", "1", "1");
  const Outcome out =
      bench.Load(R"({"appSetting": {"b_mode": "5"}, "thresholdSetting": {
      "m1": {"ID": "77", "SignalName": "temp", )" +
                 Kind("Up", "55", "50", "2") + ", " + Kind("Low", "-10.5", "1e1", "2.9") + R"(},
      "m2": {"ID": 78, "SignalName": "hum", "Up2Value": " 80x", "Up2ReconverValue": "abc",
             "Up2AlarmLevel": 3,
             "UpValue": "1", "UpAlarmLevel": "1",
             "LowValue": "", "LowReconverValue": "1", "LowAlarmLevel": "1",
             "Low2Value": [1], "Low2ReconverValue": "1", "Low2AlarmLevel": "1"},
      "m3": {"ID": "", "SignalName": "x", )" +
                 up + R"(},
      "m4": {"SignalName": "y", )" +
                 up + R"(},
      "m5": {"ID": "79", "SignalName": "", )" +
                 up + R"(},
      "m6": "not an object",
      "m7": {"ID": ["80"], "SignalName": "z", )" +
                 up + R"(},
      "m8": {"ID": "81", "SignalName": {"n": 1}, )" +
                 up + R"(},
      "m9": {"ID": "82", "SignalName": null, )" +
                 up + R"(},
      "n1": {"ID": "83", "SignalName": "big", )" +
                 Kind("Low2", "1e39", "-1e400", "99999999999") +
                 R"(}
    }})");
  ASSERT_EQ(KindOf(out.error), Error::kNone);
  EXPECT_EQ(out.lines, Lines{"InitSetting 5156 b_mode_:5"});
  const float inf = std::numeric_limits<float>::infinity();
  // Only m1 has a complete Up kind under a usable ID and name. m2 lacks "UpReconverValue", and m3
  // to m9 each fail on the ID, the name or the shape of the member.
  EXPECT_EQ(bench.device.up_threshold_map_,
            (SignalThresholdMap{{"temp", {"77001", 55.0F, 50.0F, false, 2}}}));
  // Numbers are read from the start of the text: " 80x" gives 80 and "abc" gives 0. Text that is
  // no number still makes an entry, unlike the empty "LowValue" and the array in "Low2Value" of
  // the same signal.
  EXPECT_EQ(bench.device.up2_threshold_map_,
            (SignalThresholdMap{{"hum", {"78002", 80.0F, 0.0F, false, 3}}}));
  // The value "1e1" is read as 10, while the level is read as an integer, so "2.9" gives 2.
  EXPECT_EQ(bench.device.low_threshold_map_,
            (SignalThresholdMap{{"temp", {"77003", -10.5F, 10.0F, false, 2}}}));
  // Values out of range do not drop the entry: 1e39 is beyond a float and becomes infinity, -1e400
  // minus infinity, and the level stops at INT_MAX.
  EXPECT_EQ(bench.device.low2_threshold_map_,
            (SignalThresholdMap{{"big", {"83004", inf, -inf, false, INT_MAX}}}));
}

// The tables are keyed by signal name, so two members with the same name meet in one entry.
// Members are taken in key order, and "b" replaces the Up entry of "a".
TEST(SettingsLoader, Mode5LaterMemberWinsAndARunReplacesTheTables) {
  LoaderFixture bench;
  Outcome out = bench.Load(R"({"appSetting": {"b_mode": 5}, "thresholdSetting": {
      "a": {"ID": "1", "SignalName": "dup", )" +
                           Kind("Up", "1", "1", "1") + ", " + Kind("Low", "3", "3", "3") + R"(},
      "b": {"ID": "2", "SignalName": "dup", )" +
                           Kind("Up", "2", "2", "2") + R"(},
      "c": {"ID": "3", "SignalName": "other", )" +
                           Kind("Up", "4", "4", "4") + R"(}}})");
  ASSERT_EQ(KindOf(out.error), Error::kNone);
  EXPECT_EQ(bench.device.up_threshold_map_,
            (SignalThresholdMap{{"dup", {"2001", 2.0F, 2.0F, false, 2}},
                                {"other", {"3001", 4.0F, 4.0F, false, 4}}}));
  // Each kind has its own table: "b" gives no Low kind, so the Low entry of "a" survives under the
  // same name.
  EXPECT_EQ(bench.device.low_threshold_map_,
            (SignalThresholdMap{{"dup", {"1003", 3.0F, 3.0F, false, 3}}}));

  // A round raised an alarm; then the configuration drops "other" and the
  // Low kind. The mode stays without "appSetting", and nothing is logged.
  std::get<3>(bench.device.up_threshold_map_.at("dup")) = true;
  out = bench.Load(R"({"thresholdSetting": {"b": {"ID": "2", "SignalName": "dup", )" +
                   Kind("Up", "2", "2", "2") + "}}}");
  ASSERT_EQ(KindOf(out.error), Error::kNone);
  EXPECT_EQ(bench.device.b_mode_, 5);
  EXPECT_TRUE(out.lines.empty());
  // The entry is built anew from the configuration, so the raised flag is false again although the
  // signal and its values did not change.
  EXPECT_EQ(bench.device.up_threshold_map_,
            (SignalThresholdMap{{"dup", {"2001", 2.0F, 2.0F, false, 2}}}));
  EXPECT_TRUE(bench.device.low_threshold_map_.empty());
}

}  // namespace
