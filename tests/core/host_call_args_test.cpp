// A host call's arguments read the same in place and as JSON, and a call
// kept after its report owns its arguments.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/standin/host_call_args.h"

namespace {

// Feeds arguments into HostCallArgs and reads them back through a table of expected answers, one
// row per name. The first test runs the same table before and after the arguments become a
// Json::Value, so both forms must answer alike. The others check who owns the text in a copy, and
// how repeated names, many names and written members end up in one object.
struct Read {
  const char* key;
  bool has;
  std::string text;
  std::optional<double> number;
  bool flag;
};

// Each row states all four answers, because a read of the wrong type does not fail: it gives empty
// text, nullopt or false. Only Has tells such a member from an absent one.
void ExpectReads(const HostCallArgs& args, const std::vector<Read>& reads, const char* how) {
  for (const Read& read : reads) {
    SCOPED_TRACE(std::string(how) + " " + read.key);
    EXPECT_EQ(args.Has(read.key), read.has);
    EXPECT_EQ(args.Text(read.key), read.text);
    EXPECT_EQ(args.Number(read.key), read.number);
    EXPECT_EQ(args.Flag(read.key), read.flag);
  }
}

TEST(HostCallArgs, ReadTheSameInPlaceAndAsTheJsonOfTheirTypes) {
  const std::string key = "battery_voltage";
  Json::Value decision(Json::objectValue);
  decision["active"] = true;
  const unsigned short report = 1;  // promoted, as a JSON member it is an int
  HostCallArgs args;
  args.Add("level", -2);
  args.Add("length", 375U);
  args.Add("rule_values", static_cast<Json::UInt64>(3));
  args.Add("active", true);
  args.Add("value", 44.5);
  args.Add("key", key);
  args.Add("host_alarm", decision);
  args.Add("report", report);

  Json::Value expected(Json::objectValue);
  expected["level"] = -2;
  expected["length"] = 375U;
  expected["rule_values"] = static_cast<Json::UInt64>(3);
  expected["active"] = true;
  expected["value"] = 44.5;
  expected["key"] = key;
  expected["host_alarm"] = decision;
  expected["report"] = report;

  const std::vector<Read> reads = {
      {"level", true, "", -2.0, false},
      {"length", true, "", 375.0, false},
      {"rule_values", true, "", 3.0, false},
      {"active", true, "", std::nullopt, true},
      {"value", true, "", 44.5, false},
      {"key", true, key, std::nullopt, false},
      {"host_alarm", true, "", std::nullopt, false},
      {"absent", false, "", std::nullopt, false},
  };
  // This pass comes before the indexing and the conversion below, which both go through JSON.
  ExpectReads(args, reads, "in place");
  EXPECT_TRUE(args["host_alarm"]["active"].asBool());
  const Json::Value& json = args;
  EXPECT_EQ(json, expected);
  // Equality covers the types too, but this loop names the member that differs: 375U must stay
  // unsigned and the unsigned short must become an int. "report" has no row in the table, so it is
  // checked only here.
  for (const std::string& name : expected.getMemberNames()) {
    EXPECT_EQ(json[name].type(), expected[name].type()) << name;
  }
  ExpectReads(args, reads, "as JSON");
}

TEST(HostCallArgs, ACopyOwnsTheArgumentsAfterTheirCallHasReturned) {
  std::unique_ptr<HostCallArgs> kept;
  {
    auto text = std::make_unique<std::string>("5156020001 with a name too long to be short");
    HostCallArgs args;
    args.Add("alarm_id", *text);
    args.Add("level", 3);
    kept = std::make_unique<HostCallArgs>(args);
    // The copy was taken one line earlier. Overwriting the source here and destroying it at the
    // end of the block would show in the copy if it still pointed at that text.
    text->assign("overwritten");
  }
  EXPECT_EQ(kept->Text("alarm_id"), "5156020001 with a name too long to be short");
  EXPECT_EQ((*kept)["level"].asInt(), 3);
}

TEST(HostCallArgs, MoreArgumentsThanRoomAndNamesGivenTwiceReadAsTheObjectWould) {
  const std::vector<std::string> texts = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  const std::vector<std::string> names = {"k0", "k1", "k2", "k3", "k4",
                                          "k5", "k6", "k7", "k8", "k9"};
  HostCallArgs args;
  args.Add("k0", 1);
  args.Add("k0", 2);  // the later one stands
  for (std::size_t n = 1; n < texts.size(); ++n) args.Add(names[n].c_str(), texts[n]);
  EXPECT_EQ(args.Number("k0"), 2.0);
  for (std::size_t n = 1; n < texts.size(); ++n) EXPECT_EQ(args.Text(names[n].c_str()), texts[n]);
  // Eleven adds gave ten names, as k0 counts once.
  EXPECT_EQ(args.Json().size(), texts.size());

  // A member written goes into the object, which every read sees.
  HostCallArgs written;
  written.Add("data_id", 5156);
  written["data_id"] = 7001;
  EXPECT_EQ(written.Number("data_id"), 7001.0);
  // An Add after the write must join the same object, hence two members at the end.
  written.Add("sync", false);
  EXPECT_TRUE(written.Has("sync"));
  EXPECT_EQ(written.Json().size(), 2U);
}

}  // namespace
