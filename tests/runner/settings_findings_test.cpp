// What a device's settings make the plug-in do, said at the line of the
// file where they are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/runner/config.h"
#include "tools/runner/settings_findings.h"

namespace {

// The findings of one device whose settings begin on line 2.
runner::Findings FindingsOf(const std::string& settings, bool address_given = false) {
  const std::string text =
      "{\"data_id\": 5156, \"ip\": \"10.0.0.7\", \"port\": 502,\n" + settings + "}";
  // The parsed value and the raw text passed on below must come from the same string, since the
  // tests count the expected lines in it.
  const Json::Value device = runner::ParseConfigText(text, "site.json");
  runner::Findings findings;
  // The findings come back through the last argument; the returned settings are dropped here. The
  // empty fourth argument is the prefix that the address test sets to "device 0: ".
  runner::ReadDeviceSettings({text, "site.json"}, device, "", address_given, findings);
  return findings;
}

// Gives one line per finding and an empty string for none, so a test can compare with "" and a
// failure prints what was found.
std::string Listed(const runner::Findings& findings) {
  std::string list;
  for (const runner::Finding& finding : findings) list += runner::FindingLine(finding) + "\n";
  return list;
}

// A mode-5 block around its members, one a line from line 3.
std::string Mode5(const std::string& members) {
  return R"("appSetting": {"b_mode": 5}, "thresholdSetting": {)"
         "\n" +
         members + "}";
}

// Runs each settings text through FindingsOf and compares the number of findings, their order, a
// part of each text and the line of the first. A value that is misread can give two findings: "
// 5x" is first reported as read as 5, then mode 5 is reported as lacking its "thresholdSetting".
TEST(SettingsFindings, EachMistakeIsSaidAtItsLineWithWhatThePluginDoes) {
  const struct {
    std::string settings;
    std::vector<std::string> says;  // a part of each finding, in order
    int line;                       // of the first
  } cases[] = {
      // The mode, read as the loader reads it.
      {R"("appSetting": [1])", {"\"appSetting\" is not an object and is ignored"}, 2},
      {R"("appSetting": {"b_mode": "four"})",
       {"\"b_mode\" \"four\" is read as 0 (no digits)", "settings mode 0 loads no settings"},
       2},
      {R"("appSetting": {"b_mode": 2})", {"settings mode 2 loads no settings"}, 2},
      {R"("appSetting": {"b_mode": 3})",
       {"mode 3 reads \"thresholdSetting\", which is missing"},
       1},
      {R"("appSetting": {"b_mode": " 5x"})",
       {"\"b_mode\" \" 5x\" is read as 5", "mode 5 reads \"thresholdSetting\", which is missing"},
       2},
      {R"("appSetting": {"b_mode": 3.9})",
       {"\"b_mode\" \"3.9\" is read as 3", "mode 3 reads \"thresholdSetting\""},
       2},
      {R"("appSetting": {"b_mode": true})",
       {"\"b_mode\" \"true\" is read as 0", "settings mode 0 loads no settings"},
       2},
      {R"("appSetting": {"b_mode": [5]})",
       {"\"b_mode\" is an array or an object: InitSetting throws"},
       2},
      {R"("appSetting": {"b_mode": 1}, "thresholdSetting": {})",
       {"\"thresholdSetting\" is read only in settings modes 3 and 5"},
       2},
      // Names nobody reads, with the one likely meant.
      {R"("appsetting": {"b_mode": 5})",
       {"member \"appsetting\" is not read (did you mean \"appSetting\"?): nothing reads it, so "
        "the device keeps settings mode 1"},
       2},
      {R"("appSetting": {"b_mode": 5}, "thresholdsetting": {})",
       {"member \"thresholdsetting\" is not read (did you mean \"thresholdSetting\"?): "
        "nothing reads it, so mode 5 loads no threshold"},
       2},
      {R"("appSetting": {"bmode": 5})",
       {"\"appSetting\" member \"bmode\" is not read (did you mean \"b_mode\"?)"},
       2},
      {R"("appSetting": {"b_mode": 5, "register_map": 7}, "thresholdSetting": {})",
       {"\"register_map\" is not a text and is ignored"},
       2},
      // Mode-5 members.
      {Mode5(
           R"("1": {"ID": "1", "SignalName": "v", "LowValue": "45,6", "LowReconverValue": "46.8", "LowAlarmLevel": "2"})"),
       {"\"LowValue\" \"45,6\" is read as 45 (\",6\" is not read); write \"45.6\""},
       3},
      {Mode5(
           R"("1": {"ID": "1", "SignalName": "v", "LowValue": "abc", "LowReconverValue": "46.8", "LowAlarmLevel": "2"})"),
       {"\"LowValue\" \"abc\" is read as 0 (it begins with no number)"},
       3},
      {Mode5(
           R"("1": {"ID": "1", "SignalName": "v", "UpValue": 57, "UpReconverValue": "56", "UpAlarmLevel": "2.5"})"),
       {"\"UpAlarmLevel\" \"2.5\" is read as 2"},
       3},
      {Mode5(R"("1": {"ID": "1", "SignalName": "v", "UpValue": "57", "UpAlarmLevel": "2"})"),
       {"the Up threshold is not made: it needs \"UpValue\", \"UpReconverValue\" and "
        "\"UpAlarmLevel\" with text, and \"UpReconverValue\" is missing"},
       3},
      {Mode5(
           R"("1": {"ID": "1", "SignalName": "v", "Up2Value": "", "Up2ReconverValue": "5", "Up2AlarmLevel": "2"})"),
       {"the Up2 threshold is not made"},
       3},
      {Mode5(
           R"("1": {"ID": "1", "SignalName": "v", "UpValue": "57", "UpReconveryValue": "56", "UpAlarmLevel": "2"})"),
       {"\"UpReconveryValue\" is not read (did you mean \"UpReconverValue\"?): the plug-in "
        "ignores it, so the Up threshold is not made"},
       3},
      {Mode5(
           R"("1": {"SignalName": "v", "UpValue": "57", "UpReconverValue": "56", "UpAlarmLevel": "2"})"),
       {"member \"1\" of \"thresholdSetting\" has no \"ID\" with text: the plug-in skips the whole "
        "member"},
       3},
      {Mode5(
           R"("1": {"ID": "1", "SignalName": "", "UpValue": "57", "UpReconverValue": "56", "UpAlarmLevel": "2"})"),
       {"has no \"SignalName\" with text"},
       3},
      // Hysteresis on the wrong side: raised and cleared in turn.
      {Mode5(
           R"("1": {"ID": "1", "SignalName": "v", "UpValue": "40", "UpReconverValue": "56.4", "UpAlarmLevel": "2"})"),
       {"the Up threshold recovers at 56.4, at or above its raise at 40"},
       3},
      {Mode5(
           R"("1": {"ID": "1", "SignalName": "v", "Low2Value": "40", "Low2ReconverValue": "40", "Low2AlarmLevel": "2"})"),
       {"the Low2 threshold recovers at 40, at or below its raise at 40"},
       3},
      // A second member of a signal replaces the kinds both make.
      {Mode5("\"a\": {\"ID\": \"1\", \"SignalName\": \"v\", \"UpValue\": \"57\", "
             "\"UpReconverValue\": \"56\", \"UpAlarmLevel\": \"2\"},\n"
             "\"b\": {\"ID\": \"2\", \"SignalName\": \"v\", \"UpValue\": \"58\", "
             "\"UpReconverValue\": \"56\", \"UpAlarmLevel\": \"2\","
             " \"LowValue\": \"40\", \"LowReconverValue\": \"42\", \"LowAlarmLevel\": \"2\"}"),
       {"signal \"v\" already has the Up of member \"a\" (line 3); this member replaces it"},
       4},
      {R"("appSetting": {"b_mode": 3}, "thresholdSetting": {"k": {"SignalName": "v", "NMAlarmID": "1", "SignalNumber": "3"}})",
       {"member \"k\" of \"thresholdSetting\" has no \"ID\": its id text has an empty part"},
       2},
  };
  for (const auto& c : cases) {
    const runner::Findings findings = FindingsOf(c.settings);
    const std::string list = Listed(findings);
    // Must be an ASSERT: the indexing below and findings.front() rely on the sizes being equal and
    // on every case listing at least one text. A wrong count therefore ends the whole test, and
    // later cases do not run.
    ASSERT_EQ(findings.size(), c.says.size()) << c.settings << "\n" << list;
    for (std::size_t i = 0; i < c.says.size(); ++i) {
      // Only a part has to match, so a case can leave out wording it does not care about, but
      // finding i must match text i.
      EXPECT_NE(findings[i].text.find(c.says[i]), std::string::npos) << list;
      EXPECT_EQ(findings[i].file, "site.json");
    }
    EXPECT_EQ(findings.front().line, c.line) << list;
  }
}

// The counterpart of the mistakes above: unusual but valid spellings must give an empty list.
TEST(SettingsFindings, WhatThePluginReadsAsMeantAndTheDesksOwnKeysAreNoFinding) {
  // Covers numbers in place of texts, blanks around a number, an exponent and an empty
  // "register_map". Each recovery lies on the right side of its raise: Up 57.6 recovers at 56.4,
  // Low 45.6 at 46.8, and Low2 -1e3, which is -1000, at -990.
  const std::string clean[] = {
      R"("type": "meltrix7c_1", "host_settings": {"any": 1}, "appSetting": {"b_mode": 1, "register_map": ""})",
      Mode5(
          R"("1": {"ID": 101, "SignalName": "v", "UpValue": 57.6, "UpReconverValue": " 56.4 ", "UpAlarmLevel": 2,
                      "LowValue": "45.6", "LowReconverValue": "46.8", "LowAlarmLevel": "2", "NMAlarmID": "x"},
                "2": {"ID": "102", "SignalName": "w", "Low2Value": "-1e3", "Low2ReconverValue": "-990", "Low2AlarmLevel": "1"})"),
  };
  for (const std::string& settings : clean) {
    EXPECT_EQ(Listed(FindingsOf(settings)), "") << settings;
  }
}

// Reads each device twice, first with its own address in force, which must give exactly one
// finding, then with the address given from outside, which must give none. The second run also
// silences the finding about "data_id".
TEST(SettingsFindings, AnAddressThePluginWillNotReachIsSaidUnlessTheCommandLineGivesOne) {
  // These are whole device texts, since FindingsOf would write its own valid address in front.
  const struct {
    const char* device;
    const char* says;
  } cases[] = {
      {R"({"data_id": 5156, "ip": "unit.local", "port": 502})",
       "\"ip\" must be a dotted IPv4 address text"},
      {R"({"data_id": 5156, "port": 502})", "\"ip\" is missing"},
      {R"({"data_id": -1, "ip": "10.0.0.7", "port": 502})", "\"data_id\" must be a whole number"},
      {R"({"data_id": 5156, "ip": "10.0.0.7", "port": 0})",
       "\"port\" must be a whole number from 1 to 65535"},
      {R"({"data_id": 5156, "ip": "0.0.0.0", "port": 502})", "is the unspecified address"},
      {R"({"data_id": 5156, "ip": "224.0.0.9", "port": 502})", "is a multicast address"},
      {R"({"data_id": 5156, "ip": "255.255.255.255", "port": 502})", "is the broadcast address"},
  };
  for (const auto& c : cases) {
    const std::string text = c.device;
    const Json::Value device = runner::ParseConfigText(text, "site.json");
    runner::Findings findings;
    const runner::DeviceSettings settings =
        runner::ReadDeviceSettings({text, "site.json"}, device, "device 0: ", false, findings);
    // No case has an "appSetting", so the single finding also shows that leaving it out is no
    // mistake.
    ASSERT_EQ(findings.size(), 1U) << text << "\n" << Listed(findings);
    EXPECT_NE(findings[0].text.find(c.says), std::string::npos) << findings[0].text;
    // rfind with position 0 can match only at the very start, so this checks that the text begins
    // with the prefix passed in.
    EXPECT_EQ(findings[0].text.rfind("device 0: ", 0), 0U) << findings[0].text;

    // A fresh list keeps the first run's finding out of the comparison with "".
    runner::Findings given;
    runner::ReadDeviceSettings({text, "site.json"}, device, "", true, given);
    EXPECT_EQ(Listed(given), "") << text;
    (void)settings;
  }
}

}  // namespace
