// What the page's state makes of a run's events: values in their units,
// alarms with the times they were raised and cleared, an hour of each value.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/live-page/page_state.h"
#include "tools/register-map/record_layout.h"

namespace {

using livepage::PageState;

// The string is split before the C because a hex escape takes in every hex digit that follows:
// \xB0C would be one escape, too large for a char. The two bytes are the degree sign in UTF-8.
constexpr const char* kMap =
    "[volts]\nregister = 0\ntype = u16\nscale = 0.1\nunit = V\n"
    "description = <script>alert(1)</script>\n"
    "[degrees]\nregister = 1\ntype = i16\noffset = -40\nunit = \xC2\xB0"
    "C\n";

// A text that does not parse fails the test but does not stop it, so checks on the returned value
// may fail after it.
Json::Value Parsed(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors;
  return value;
}

// A SendSP of a record with these registers.
HostCall Published(const std::vector<std::uint16_t>& registers) {
  HostCall call;
  call.name = "SendSP";
  // Everything but the registers stays zero, the data id and the time stamp included.
  call.bytes.assign(modbusdevice::RecordSize(static_cast<int>(registers.size())), 0);
  for (std::size_t n = 0; n < registers.size(); ++n) {
    const std::size_t at = registermap::RecordLayout::RegisterOffset(static_cast<int>(n));
    // Low byte first: 2305 is 0x0901 and is stored as 0x01, 0x09.
    call.bytes[at] = static_cast<unsigned char>(registers[n] & 0xff);
    call.bytes[at + 1] = static_cast<unsigned char>(registers[n] >> 8);
  }
  return call;
}

// The key and the id are the same in each call, so all calls speak of one alarm and only its
// active flag differs.
HostCall Alarm(bool active) {
  HostCall call;
  call.name = "CheckThresholdBool";
  call.args["key"] = "volts";
  call.args["alarm_id"] = "101003";
  call.args["active"] = active;
  call.args["level"] = 2;
  call.args["text"] = "<b>low</b>";
  return call;
}

class PageStateTest : public ::testing::Test {
 protected:
  PageStateTest() : state_(values::ParseRegisterMap(kMap, "map.ini").map) {
    // Only device 0 exists. Times are plain numbers handed in by each test, so no result depends
    // on the clock.
    state_.AddDevice(0, {"meltrix7c_1", "127.0.0.1:1502", 5156, ""}, 1000);
  }
  // Takes a new snapshot at each call. A value kept from an earlier call does not follow later
  // notes.
  Json::Value Device() { return Parsed(state_.Snapshot())["devices"][0]; }

  PageState state_;
};

TEST_F(PageStateTest, ValuesAreDecodedWithTheirUnitsAndTextsKeptAsTheyAre) {
  // By the map above, 2305 * 0.1 is 230.5 and 65 - 40 is 25. Note returns whether the state
  // changed.
  ASSERT_TRUE(state_.Note(0, Published({2305, 65}), 1001));
  const Json::Value values = Device()["values"];
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0]["text"].asString(), "230.5");
  EXPECT_EQ(values[0]["unit"].asString(), "V");
  EXPECT_EQ(values[0]["description"].asString(), "<script>alert(1)</script>");
  EXPECT_EQ(values[1]["text"].asString(), "25");
  EXPECT_EQ(values[1]["unit"].asString(),
            "\xC2\xB0"
            "C");
  // A call that is no publication and no alarm change changes nothing.
  HostCall other;
  other.name = "SaveDeviceHistory";
  EXPECT_FALSE(state_.Note(0, other, 1002));
  EXPECT_FALSE(state_.Note(7, Published({1, 2}), 1002)) << "a device never made";
}

TEST_F(PageStateTest, AnAlarmKeepsTheTimesItWasRaisedAndCleared) {
  EXPECT_FALSE(state_.Note(0, Alarm(false), 1001)) << "alarms start cleared";
  EXPECT_TRUE(state_.Note(0, Alarm(true), 1002));
  EXPECT_FALSE(state_.Note(0, Alarm(true), 1003)) << "still raised: no change";
  EXPECT_TRUE(state_.Note(0, Alarm(false), 1004));
  // The repeated raise at 1003 must not have moved the raise time from 1002.
  const Json::Value alarm = Device()["alarms"][0];
  EXPECT_FALSE(alarm["raised"].asBool());
  EXPECT_EQ(alarm["raised_at"].asInt64(), 1002);
  EXPECT_EQ(alarm["cleared_at"].asInt64(), 1004);
  EXPECT_EQ(alarm["text"].asString(), "<b>low</b>");
  // Raised again: a new raise time, no clear time yet.
  state_.Note(0, Alarm(true), 1010);
  EXPECT_EQ(Device()["alarms"][0]["raised_at"].asInt64(), 1010);
  EXPECT_TRUE(Device()["alarms"][0]["cleared_at"].isNull());
}

TEST_F(PageStateTest, TheChartKeepsTheLastHourOfEachValue) {
  // Two hours of points, one a minute, with the minute's number as the register. The last has t =
  // 7200, so register 120 and 12.0 volts, and the points of the first hour before its final minute
  // must be gone.
  for (std::time_t t = 0; t <= 2 * livepage::kChartSeconds; t += 60) {
    state_.Note(0, Published({static_cast<std::uint16_t>(t / 60), 40}), 1000 + t);
  }
  const Json::Value volts = Device()["series"]["volts"];
  ASSERT_EQ(volts.size(), 61u) << "an hour of points a minute apart, both ends included";
  EXPECT_EQ(volts[0][0].asInt64(), 1000 + livepage::kChartSeconds);
  EXPECT_EQ(volts[60][0].asInt64(), 1000 + 2 * livepage::kChartSeconds);
  EXPECT_DOUBLE_EQ(volts[60][1].asDouble(), 12.0);
  // A fast run keeps no more than the bound within its hour.
  for (int i = 0; i < static_cast<int>(livepage::kMaxChartPoints) + 100; ++i) {
    // All these points carry the same time, so none grows too old. Only the bound on their number
    // can drop any.
    state_.Note(0, Published({1, 40}), 9000);
  }
  EXPECT_EQ(Device()["series"]["volts"].size(), livepage::kMaxChartPoints);
}

TEST_F(PageStateTest, ARoundSaysWhyItFailed) {
  // Round returns the event's own JSON, so it is parsed directly and not looked up in a snapshot.
  const Json::Value round =
      Parsed(state_.Round(0, 3, false, "no record published; <i>timeout</i>", 1005))["round"];
  EXPECT_EQ(round["number"].asInt(), 3);
  EXPECT_FALSE(round["published"].asBool());
  EXPECT_EQ(round["why"].asString(), "no record published; <i>timeout</i>");
  EXPECT_EQ(round["at"].asInt64(), 1005);
}

}  // namespace
