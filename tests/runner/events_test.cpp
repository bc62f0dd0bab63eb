// The events lines, the history store, and the bridge that takes the host
// calls of real host base objects to the run's watchers, the events file
// and the history among them.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/smd_vdevice.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_appender.h"
#include "tools/runner/events.h"
#include "tools/runner/events_observer.h"
#include "tools/runner/first_failure.h"
#include "tools/runner/history_scan.h"
#include "tools/runner/history_store.h"
#include "tools/runner/host_bridge.h"
#include "tools/runner/plugin_output.h"
#include "tools/runner/run_observer.h"

namespace {

Json::Value Parse(const std::string& line) { return testsupport::ParseJson(line); }

// The bytes default to empty so that calls which carry no record can leave them out; both
// containers are taken by value and moved into the call.
HostCall Call(const std::string& name, Json::Value args, std::vector<unsigned char> bytes = {}) {
  HostCall call;
  call.name = name;
  call.args = std::move(args);
  call.bytes = std::move(bytes);
  return call;
}

TEST(RunnerEvents, EachCallCarriesItsFieldsInOrder) {
  // Json::Value keeps object members sorted by key, so the order in which they are set here is
  // lost. The order in the expected lines has to come from EventLine: the threshold's members sort
  // as id, level, name, value, yet its line ends with value, then level.
  Json::Value send;
  send["data_id"] = 5156;
  send["length"] = 3;
  send["sync"] = false;
  Json::Value save;
  save["length"] = 3;
  Json::Value batch;
  batch["rule_values"] = 2;
  Json::Value threshold;
  threshold["id"] = "041610101";
  threshold["name"] = "Battery voltage";
  // Widened to double, 23.4F is about 23.3999996, yet the line must say 23.4. A value that came
  // from a float is therefore written with the shortest digits that give the same float back.
  threshold["value"] = static_cast<double>(23.4F);
  threshold["level"] = 1;
  Json::Value report;
  report["signal_id"] = "041800101";
  report["value"] = -0.5;
  // Four arguments go in and the expected line keeps just the code, so this call's field list
  // drops inlen, outlen and written.
  Json::Value control;
  control["code"] = 310;
  control["inlen"] = 12;
  control["outlen"] = 0;
  control["written"] = 0;
  Json::Value init;
  init["index"] = 4;
  init["ok"] = true;

  // Each byte becomes two lowercase hex digits with leading zeros kept: 0x00, 0xFF, 0x0A gives
  // "00ff0a".
  const struct {
    HostCall call;
    const char* line;
  } cases[] = {
      {Call("SendSP", send, {0x00, 0xFF, 0x0A}),
       R"({"device":2,"call":"SendSP","data_id":5156,"length":3,"record":"00ff0a"})"},
      {Call("SaveDeviceHistory", save, {0xAB, 0xCD, 0xEF}),
       R"({"device":2,"call":"SaveDeviceHistory","length":3,"record":"abcdef"})"},
      {Call("DoBatchCheckThreshold", batch),
       R"({"device":2,"call":"DoBatchCheckThreshold","rule_values":2})"},
      {Call("CheckThreshold", threshold),
       R"({"device":2,"call":"CheckThreshold","id":"041610101","name":"Battery voltage","value":23.4,"level":1})"},
      {Call("CheckAOReport", report),
       R"({"device":2,"call":"CheckAOReport","signal_id":"041800101","value":-0.5})"},
      {Call("Reset", Json::Value(Json::objectValue)), R"({"device":2,"call":"Reset"})"},
      {Call("InitSetting", Json::Value(Json::objectValue)), R"({"device":2,"call":"InitSetting"})"},
      {Call("DeviceIoControl", control), R"({"device":2,"call":"DeviceIoControl","code":310})"},
      // A call without a fixed list carries what the host layer reported.
      {Call("Init", init), R"({"device":2,"call":"Init","index":4,"ok":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(runner::EventLine(2, c.call), c.line);
}

// JSON has no infinity and no NaN: an infinity goes as a string, a NaN as
// null; every finite value, -0 and values past the float range too, as the
// number it is.
TEST(RunnerEvents, NumbersThatAreNoFloatStayWhatTheyAre) {
  // The largest float shows as 3.4028235e+38, its short float form, not the longer digits of the
  // double. Twice that value fits no float, so it needs the full double digits,
  // 6.805646932770577e+38.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {std::numeric_limits<double>::infinity(), R"("inf")"},
      {-std::numeric_limits<double>::infinity(), R"("-inf")"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-0.0, "-0"},
      {6.805646932770577e+38, "6.805646932770577e+38"},
      {static_cast<double>(std::numeric_limits<float>::max()), "3.4028235e+38"},
      {0.1, "0.1"},
  };
  for (const auto& c : cases) {
    Json::Value args;
    args["signal_id"] = "041800101";
    args["value"] = c.value;
    // The expected text is pasted in raw after "value":, which is why the infinities bring their
    // own quotes in the table while null and the numbers have none.
    EXPECT_EQ(
        runner::EventLine(0, Call("CheckAOReport", args)),
        std::string(R"({"device":0,"call":"CheckAOReport","signal_id":"041800101","value":)") +
            c.text + "}");
  }
}

TEST(RunnerEvents, TextsStayValidJsonOnOneLine) {
  Json::Value args;
  args["level"] = 2;
  args["key"] = "battery_voltage";
  args["alarm_id"] = "101001";
  args["value"] = "57.9";
  // Quotes, newline, tab and backslash all need escaping in JSON. The parse below proves that they
  // come back unchanged, and the search for a raw newline proves that the event stays on one line.
  args["text"] = "电池电压 \"high\"\n\ttab\\";
  args["active"] = true;
  args["report"] = 1;
  const std::string line = runner::EventLine(0, Call("CheckThresholdBool", args));
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_NE(line.find("电池电压"), std::string::npos) << "UTF-8 is written as it is: " << line;
  const Json::Value parsed = Parse(line);
  EXPECT_EQ(parsed["text"].asString(), args["text"].asString());
  EXPECT_EQ(parsed["value"].asString(), "57.9");
  EXPECT_TRUE(parsed["active"].asBool());
  EXPECT_FALSE(parsed.isMember("report"));
  // Seven arguments went in and report is left out, so six remain; with device and call that makes
  // 8 members.
  EXPECT_EQ(parsed.getMemberNames().size(), 8U);
}

// A host base object of our own, so the bridge sees calls from real
// stand-in services.
class HostDevice : public SMDVDevice {
 public:
  using VDeviceInterface::LoadFromCache;
  // Overriding one overload hides the others of the same name in this class, which is why the
  // using-declaration above brings the base's back. The stub takes no data and returns 0.
  int LoadFromCache(const unsigned char* /*data*/, int /*length*/) override { return 0; }
  void RoundDone() override {}
};

TEST(RunnerBridge, WritesEventsAndHistoryUnderTheDeviceIndex) {
  const testsupport::TempDir dir;
  const std::string events_path = (dir.path() / "events.jsonl").string();
  const std::string history_path = (dir.path() / "history.bin").string();
  std::vector<std::string> warnings;
  const auto events = runner::EventsFile::Open(events_path);
  const auto history = historyfile::HistoryAppender::Open(history_path, warnings);

  HostDevice first;
  HostDevice second;
  HostDevice stranger;
  // Each byte holds its own position (modulo 256), so a shifted, cut or reordered record would not
  // compare equal further down.
  std::vector<unsigned char> record(historyfile::kFixedRecordSize);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i);
  {
    // The block bounds the bridge's life. Locals are destroyed in reverse order, so the bridge
    // goes before the store, the observer and the failure it was given pointers to; keep it
    // declared last.
    std::ostringstream out;
    runner::PluginOutput lines(out, runner::PluginOutput::Destination::Nowhere());
    runner::FirstFailure failure;
    runner::EventsObserver logged(events.get(), nullptr);
    // Maps a device index to its history key: index 0 to key 10, index 3 to key 13. The keys
    // differ from the indexes so that a mix-up of the two would show in the file.
    runner::HistoryStore store(*history, failure, {{0, 10}, {3, 13}});
    runner::HostBridge bridge(lines, {&logged, &store}, nullptr, false, &failure);
    bridge.AddDevice(&first, 0);
    // The second device gets index 3, not 1, so an index taken from the order of adding would fail
    // the checks.
    bridge.AddDevice(&second, 3);
    second.SendSP(5156, record.data(), static_cast<unsigned>(record.size()), false);
    second.SaveDeviceHistory(record.data(), static_cast<unsigned>(record.size()));
    first.Reset();
    // This device was never added to the bridge. Its call is still logged, under device -1, and
    // belongs to neither known device.
    stranger.Reset();
    // One SendSP and one SaveDeviceHistory together count as a single publication, and a Reset
    // counts as none.
    EXPECT_EQ(bridge.Published(3), 1);
    EXPECT_EQ(bridge.Published(0), 0);
    EXPECT_EQ(bridge.LastRecord(3), record);
    EXPECT_EQ(store.Stored(), 1);
    EXPECT_FALSE(bridge.Failure());
  }
  // Once the bridge is gone, calls reach nobody.
  second.Reset();

  // The events file and the history appender are both still open here, so what they wrote must
  // already be readable without closing them.
  std::istringstream lines(testsupport::ReadFile(events_path));
  std::vector<Json::Value> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(Parse(line));
  // Two calls of the second device, one of the first and one of the stranger make four; the Reset
  // after the block adds no fifth. The assert stops the test before the indexing below could run
  // past the end.
  ASSERT_EQ(seen.size(), 4U);
  EXPECT_EQ(seen[0]["call"].asString(), "SendSP");
  EXPECT_EQ(seen[0]["device"].asInt(), 3);
  EXPECT_EQ(seen[0]["record"].asString(), runner::Hex(record));
  EXPECT_EQ(seen[1]["call"].asString(), "SaveDeviceHistory");
  EXPECT_EQ(seen[2]["device"].asInt(), 0);
  EXPECT_EQ(seen[3]["device"].asInt(), -1);

  const runner::HistoryScan saved = runner::ReadHistory(history_path);
  EXPECT_EQ(saved.intact, 1U);
  // Under the key of the device that saved it.
  ASSERT_EQ(saved.by_key.count(13), 1U);
  EXPECT_EQ(saved.by_key.at(13).record, record);
}

// The watchers are told of each device, host call and round in the order
// of their list, the events file among them: only those after it find the
// call in it. A null entry is none.
class Watcher : public runner::RunObserver {
 public:
  // The name is owned, but the list and the path are held by reference, so both must outlive the
  // watcher. Sharing one list between watchers is what records their relative order.
  Watcher(std::string name, std::vector<std::string>& heard, const std::string& events_path)
      : name_(std::move(name)), heard_(heard), events_path_(events_path) {}
  void OnDevice(int index, const runner::DeviceFacts& facts) override {
    heard_.push_back(name_ + " device " + std::to_string(index) + " " + facts.type);
  }
  void OnHostCall(int index, const HostCall& call) override {
    // Reads the file afresh at each call and looks for the call's name anywhere in it. This tells
    // before from after just as long as a test makes each call once.
    const bool in_events = testsupport::ReadFile(events_path_).find(call.name) != std::string::npos;
    heard_.push_back(name_ + " " + call.name + " " + std::to_string(index) +
                     (in_events ? " logged" : " not logged"));
  }
  void OnRound(int index, long round, bool published, const std::string& why) override {
    heard_.push_back(name_ + " round " + std::to_string(round) + " " + std::to_string(index) +
                     (published ? " published" : " " + why));
  }

 private:
  std::string name_;
  std::vector<std::string>& heard_;
  const std::string& events_path_;
};

TEST(RunnerBridge, TellsTheWatchersInTheOrderOfTheirList) {
  const testsupport::TempDir dir;
  const std::string events_path = (dir.path() / "events.jsonl").string();
  const auto events = runner::EventsFile::Open(events_path);
  std::vector<std::string> heard;
  Watcher recorder("recorder", heard, events_path);
  Watcher page("page", heard, events_path);
  HostDevice device;
  {
    std::ostringstream out;
    runner::PluginOutput lines(out, runner::PluginOutput::Destination::Nowhere());
    runner::EventsObserver logged(events.get(), nullptr);
    // The events observer stands between the two watchers, so at the Reset the recorder must find
    // no line yet and the page must find it written. The null entry has to be skipped without
    // disturbing the order.
    runner::HostBridge bridge(lines, {&recorder, &logged, nullptr, &page});
    bridge.AddDevice(&device, 2);
    bridge.NoteDevice(2, runner::DeviceFacts{"t", "127.0.0.1:502", 5156, ""});
    device.Reset();
    bridge.NoteRound(2, 1, false, "timed out");
  }
  EXPECT_EQ(heard,
            (std::vector<std::string>{"recorder device 2 t", "page device 2 t",
                                      "recorder Reset 2 not logged", "page Reset 2 logged",
                                      "recorder round 1 2 timed out", "page round 1 2 timed out"}));
}

// The history stores a saved record only under a device it was told of,
// not while the device takes back its cached record; the first record no
// frame holds is the run's failure, and a later one does not replace it.
TEST(RunnerHistoryStore, StoresWhatAKnownDeviceSavesAnew) {
  const testsupport::TempDir dir;
  const std::string path = (dir.path() / "history.bin").string();
  std::vector<std::string> warnings;
  const auto history = historyfile::HistoryAppender::Open(path, warnings);
  std::vector<unsigned char> record(historyfile::kFixedRecordSize, 0x11);
  // Takes the bytes by value, so each call hands over its own copy and the test can go on changing
  // record.
  const auto save = [](std::vector<unsigned char> bytes) {
    return Call("SaveDeviceHistory", Json::Value(), std::move(bytes));
  };
  runner::FirstFailure failure;
  runner::HistoryStore store(*history, failure, {{0, 7}});

  // Between these two calls device 0 is taking back its cached record, so the save in the middle
  // must not be stored a second time.
  store.OnRestoring(0, true);
  store.OnHostCall(0, save(record));
  store.OnRestoring(0, false);
  store.OnHostCall(-1, save(record));
  // Changing the first byte sets this record apart from the two refused before it; the comparison
  // at the end shows that this one reached the file.
  record[0] = 0x22;
  store.OnHostCall(0, save(record));
  store.OnHostCall(1, save(record));  // a device it has no key of
  // Saves that are passed over, whether during restoring, from index -1 or from a device without a
  // key, are no failure of the run.
  EXPECT_FALSE(failure.Get());
  // One byte more than a frame can hold: this sets the failure. The 12-byte record after it is not
  // stored either.
  store.OnHostCall(0, save(std::vector<unsigned char>(historyfile::kMaxRecordSize + 1)));
  store.OnHostCall(0, save(std::vector<unsigned char>(12)));

  EXPECT_EQ(store.Stored(), 1);
  // Records of an unfit size are reported through the failure and are not counted here.
  EXPECT_EQ(store.NotStored(), 0);
  ASSERT_TRUE(failure.Get());
  EXPECT_NE(std::string(failure.Get()->what()).find("cannot be stored in the history"),
            std::string::npos)
      << failure.Get()->what();
  const runner::HistoryScan saved = runner::ReadHistory(path);
  EXPECT_EQ(saved.intact, 1U);
  ASSERT_EQ(saved.by_key.count(7), 1U);
  EXPECT_EQ(saved.by_key.at(7).record, record);
}

}  // namespace
