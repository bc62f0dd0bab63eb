// Decoding records: each type and word order against records with known
// bytes, the record view against the record type, and the texts the tools
// print.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstring>
#include <memory>
#include <string>

#include "plugin/meltrix7c_1_data.h"
#include "tests/register-map/record_bytes.h"
#include "tests/support/json_text.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/register-map/value_report.h"
#include "tools/register-map/value_text.h"

namespace {

using registermaptest::RecordBytes;

// A map that does not parse is reported, but the test goes on with what was returned. Callers take
// values.front(), so their text must define at least one value.
values::RegisterMap Map(const std::string& text) {
  const auto result = values::ParseRegisterMap(text, "map.ini");
  EXPECT_TRUE(result.ok) << result.error;
  return result.map;
}

// A type of one register uses only a, and b then stands in the neighbour it must not touch. For a
// type of two, the words key says which of a and b is the high half.
struct Case {
  const char* keys;  // of one value [v]
  int first;         // registers first, first + 1 hold
  std::uint16_t a;
  std::uint16_t b;
  const char* text;  // nullptr: not a number
};

class DecodeCase : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeCase, GivesTheValueTheRegistersHold) {
  const Case& c = GetParam();
  RecordBytes bytes;
  // Neighbours that a wrong register or width would pick up.
  if (c.first > 0) bytes.Set(c.first - 1, 0xDEAD);
  bytes.Set(c.first, c.a);
  // Register 181 is the last one, so there is no neighbour to fill after it, and a value of two
  // registers can start at 180 at the latest.
  if (c.first < 181) bytes.Set(c.first + 1, c.b);
  if (c.first < 180) bytes.Set(c.first + 2, 0xBEEF);
  // The case's keys follow the section and register lines, so each case needs to name only its
  // type, word order and scaling.
  const values::RegisterMap map = Map("[v]\nregister = " + std::to_string(c.first) + "\n" + c.keys);
  const auto text = registermap::ValueText(map.values.front(), bytes.View());
  if (c.text == nullptr) {
    // The message is built only when the check fails, which is when text holds a value, so the
    // dereference never meets an empty optional.
    EXPECT_FALSE(text) << *text;
  } else {
    // An unexpected missing value shows up as a readable mismatch instead of a read of an empty
    // optional.
    EXPECT_EQ(text.value_or("(not a number)"), c.text);
  }
}

// A value is raw * scale + offset: 652 * 0.1 - 40 is 25.2. Words 1 and 2 give 65536 + 2 high-first
// and 131072 + 1 low-first. Integer types print as many decimals as the scale has, and a zero
// shows no minus sign, even for -3 * 0.1 + 0.3, which leaves a tiny remainder in floating point.
// An f32 keeps its -0 even with offset 0, although IEEE addition of -0 and +0 gives +0. The
// largest float times 10 still prints as a number, so the sum needs double's range.
INSTANTIATE_TEST_SUITE_P(
    Types, DecodeCase,
    ::testing::Values(
        Case{"type = u16\n", 0, 0xFFFF, 0, "65535"}, Case{"type = u16\n", 181, 0x1234, 0, "4660"},
        Case{"type = i16\n", 7, 0xFFFF, 0, "-1"}, Case{"type = i16\n", 7, 0x8000, 0, "-32768"},
        Case{"type = i16\n", 7, 0x7FFF, 0, "32767"},
        Case{"type = u16\nscale = 0.01\n", 12, 3500, 0, "35.00"},
        Case{"type = u16\nscale = 0.1\noffset = -40\n", 3, 652, 0, "25.2"},
        Case{"type = i16\nscale = 0.001\n", 3, 0x8D2C, 0, "-29.396"},
        Case{"type = i16\nscale = 0.5\n", 3, 0, 0, "0.0"},
        Case{"type = i16\nscale = 0.01\n", 3, 0, 0, "0.00"},
        Case{"type = i16\nscale = 0.1\noffset = 0.3\n", 3, 0xFFFD, 0, "0.0"},
        Case{"type = u32\nwords = high-first\n", 10, 0x0001, 0x0002, "65538"},
        Case{"type = u32\nwords = low-first\n", 10, 0x0001, 0x0002, "131073"},
        Case{"type = u32\nwords = high-first\n", 180, 0xFFFF, 0xFFFF, "4294967295"},
        Case{"type = i32\nwords = high-first\n", 10, 0xFFFF, 0xFFFE, "-2"},
        Case{"type = i32\nwords = low-first\n", 10, 0xFFFE, 0xFFFF, "-2"},
        Case{"type = i32\nwords = high-first\n", 10, 0x8000, 0x0000, "-2147483648"},
        Case{"type = i32\nwords = low-first\nscale = 0.1\n", 10, 0xFFF6, 0xFFFF, "-1.0"},
        Case{"type = f32\nwords = high-first\n", 64, 0x41E0, 0x42E1, "28.032656"},
        Case{"type = f32\nwords = low-first\n", 64, 0x42E1, 0x41E0, "28.032656"},
        Case{"type = f32\nwords = high-first\n", 20, 0xC2F6, 0xE979, "-123.456"},
        Case{"type = f32\nwords = high-first\nscale = 2\noffset = 1\n", 20, 0x3F80, 0, "3"},
        Case{"type = f32\nwords = high-first\n", 20, 0x7FC0, 0x0000, nullptr},
        // Infinities, -0, and results past the float range are numbers.
        Case{"type = f32\nwords = high-first\n", 20, 0x7F80, 0x0000, "inf"},
        Case{"type = f32\nwords = high-first\n", 20, 0xFF80, 0x0000, "-inf"},
        Case{"type = f32\nwords = high-first\nscale = 2\n", 20, 0xFF80, 0x0000, "-inf"},
        Case{"type = f32\nwords = high-first\n", 20, 0x8000, 0x0000, "-0"},
        Case{"type = f32\nwords = high-first\nscale = 2\noffset = 0\n", 20, 0x8000, 0x0000, "-0"},
        Case{"type = f32\nwords = high-first\noffset = 1.5\n", 20, 0x8000, 0x0000, "1.5"},
        Case{"type = f32\nwords = high-first\nscale = 10\n", 20, 0x7F7F, 0xFFFF,
             "3.4028234663852886e+39"},
        Case{"type = f32\nwords = high-first\nscale = 2\n", 20, 0xFF7F, 0xC99E,
             "-6.7999999042887285e+38"},
        Case{"type = u16\nscale = 1e308\n", 3, 65535, 0, "inf"},
        Case{"type = i16\nscale = 1e308\n", 3, 0x8000, 0, "-inf"},
        Case{"type = i16\nscale = -0.01\n", 3, 0, 0, "0.00"}));

TEST(Decode, ALargeScaleGivesTheWholeNumber) {
  RecordBytes bytes;
  // With a raw value of 1, the text is the scale itself: a one and 80 zeros, 81 digits.
  bytes.Set(3, 1);
  const auto map = Map("[v]\nregister = 3\ntype = u16\nscale = 1" + std::string(80, '0') + "\n");
  const std::string text = registermap::ValueText(map.values.front(), bytes.View()).value_or("");
  EXPECT_EQ(text.size(), 81U) << text;
  // Only the leading digits are compared, since a double cannot hold 10 to the 80th exactly and
  // later digits may differ.
  EXPECT_EQ(text.rfind("1000000000000000", 0), 0U) << text;
}

TEST(RecordView, ReadsTheFieldsOfTheRecordType) {
  meltrix7c_1_Data_t data{};
  // The record is filled through the struct's fields and read back by register number, so a shift
  // between the two layouts shows up. The arrays are hit at their first or last element, where an
  // offset that is one off would be seen.
  data.data_id = 5156;
  data.regs_0_85[0] = 0x0102;
  // An element's register is the array's first number plus its index: 86 + 17 is register 103, and
  // 153 + 27 below is register 180.
  data.regs_86_103[17] = 0x0304;
  data.reg_104 = 0x0506;
  data.regs_134_151[0] = 0x0708;
  data.regs_153_180[27] = 0x090A;
  data.reg_181 = 0xFEDC;
  // The year comes first, low byte before high: 0xEA, 0x07 is 0x07EA, or 2026. Month, day, hour,
  // minute and second follow, one byte each.
  const std::uint8_t stamp[7] = {0xEA, 0x07, 12, 18, 16, 22, 5};
  std::memcpy(data.update_time, stamp, sizeof(stamp));
  unsigned char bytes[sizeof(data)];
  std::memcpy(bytes, &data, sizeof(data));

  const auto view = registermap::RecordView::Of(bytes, sizeof(bytes));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->DataId(), 5156U);
  EXPECT_EQ(view->Register(0), 0x0102);
  EXPECT_EQ(view->Register(103), 0x0304);
  EXPECT_EQ(view->Register(104), 0x0506);
  EXPECT_EQ(view->Register(134), 0x0708);
  EXPECT_EQ(view->Register(180), 0x090A);
  EXPECT_EQ(view->Register(181), 0xFEDC);
  EXPECT_EQ(registermap::IsoTime(view->Stamp()), "2026-12-18T16:22:05");

  // A buffer one byte short gives no view, and neither does a null pointer with the right size.
  EXPECT_FALSE(registermap::RecordView::Of(bytes, sizeof(bytes) - 1));
  EXPECT_FALSE(registermap::RecordView::Of(nullptr, sizeof(bytes)));
}

TEST(RecordView, AStampThatIsNoTimeIsNone) {
  struct Stamp {
    unsigned year;
    unsigned char month, day, hour, minute, second;
  };
  // The first stamp is all zeros, as in a record never stamped. Each of the others has a single
  // part out of range, so each tests one bound: February 30, hour 24 or second 60, for example.
  for (const Stamp& s : {Stamp{0, 0, 0, 0, 0, 0}, Stamp{2026, 13, 1, 0, 0, 0},
                         Stamp{2026, 2, 30, 0, 0, 0}, Stamp{2026, 12, 18, 24, 0, 0},
                         Stamp{2026, 12, 18, 23, 60, 0}, Stamp{2026, 12, 18, 23, 0, 60}}) {
    RecordBytes bytes;
    bytes.Stamp(s.year, s.month, s.day, s.hour, s.minute, s.second);
    // The plus signs in the message turn the one-byte parts into int, as a stream would otherwise
    // print them as characters.
    EXPECT_EQ(registermap::IsoTime(bytes.View().Stamp()), "")
        << s.year << "-" << +s.month << "-" << +s.day << " " << +s.hour << ":" << +s.minute << ":"
        << +s.second;
  }
  // 2028 is a leap year, so February 29 must pass, together with the last second of a day.
  RecordBytes leap;
  leap.Stamp(2028, 2, 29, 23, 59, 59);
  EXPECT_EQ(registermap::IsoTime(leap.View().Stamp()), "2028-02-29T23:59:59");
}

TEST(ValueReport, TableAndJsonCarryEveryValueByName) {
  RecordBytes bytes;
  // 3500 * 0.01 is 35.00. Registers 20 and 21 together hold a float NaN, the value that has no
  // number to print.
  bytes.DataId(5156).Stamp(2026, 12, 18, 9, 5, 0).Set(12, 3500).Set(20, 0x7FC0).Set(21, 0);
  const values::RegisterMap map =
      Map("[battery_temperature]\nregister = 12\ntype = u16\nscale = 0.01\nunit = °C\n"
          "description = Battery temperature\n"
          "[broken]\nregister = 20\ntype = f32\nwords = high-first\n");

  // Columns are as wide as their widest entry, here the 12 characters of "not a number". The unit
  // column is padded by characters, not bytes: the degree sign takes two bytes in UTF-8 but counts
  // as one.
  EXPECT_EQ(registermap::ValueTable(map, 3, bytes.View()),
            "device 3 values, data id 5156, time stamp 2026-12-18T09:05:00\n"
            "  name                        value  unit  description\n"
            "  battery_temperature         35.00  °C    Battery temperature\n"
            "  broken               not a number");

  const std::string json = registermap::ValuesJson(map, bytes.View());
  // The decimals of the scale are kept in the JSON number, and a NaN becomes null because JSON has
  // no way to write it.
  EXPECT_EQ(json, R"({"battery_temperature":35.00,"broken":null})");
  const Json::Value parsed = testsupport::ParseJson(json);
  EXPECT_DOUBLE_EQ(parsed["battery_temperature"].asDouble(), 35.0);
}

// JSON has no infinity: the events file carries it as a string, and every
// other value as the number it is.
TEST(ValueReport, JsonCarriesInfinitiesAsTextsAndEveryFiniteValueAsANumber) {
  RecordBytes bytes;
  // Low words not set here stay zero, which makes 0x7F80 and 0xFF80 infinities: any other low word
  // would make them NaN. Registers 26 and 27 hold the largest finite float, which the scale of 2
  // takes past the float range.
  bytes.Set(20, 0x7F80).Set(22, 0xFF80).Set(24, 0x8000).Set(26, 0x7F7F).Set(27, 0xFFFF);
  const values::RegisterMap map =
      Map("[up]\nregister = 20\ntype = f32\nwords = high-first\n"
          "[down]\nregister = 22\ntype = f32\nwords = high-first\n"
          "[minus_zero]\nregister = 24\ntype = f32\nwords = high-first\n"
          "[past_float]\nregister = 26\ntype = f32\nwords = high-first\nscale = 2\n");
  const std::string json = registermap::ValuesJson(map, bytes.View());
  // Minus zero is a valid JSON number, so unlike the infinities it needs no quotes.
  EXPECT_EQ(json,
            R"({"up":"inf","down":"-inf","minus_zero":-0,"past_float":6.805646932770577e+38})");
  const Json::Value parsed = testsupport::ParseJson(json);
  EXPECT_DOUBLE_EQ(parsed["past_float"].asDouble(), 6.805646932770577e+38);
  // Neither a data id nor a stamp was set, so the heading shows 0 and none. Rows without a unit
  // and description end at the value.
  EXPECT_EQ(registermap::ValueTable(map, 0, bytes.View()),
            "device 0 values, data id 0, time stamp none\n"
            "  name                        value  unit  description\n"
            "  up                            inf\n"
            "  down                         -inf\n"
            "  minus_zero                     -0\n"
            "  past_float  6.805646932770577e+38");
}

// The shipped example names the simulator's pattern: register n holds high
// byte n + 1, low byte 0xA0 ^ n.
TEST(ExampleMap, DecodesTheSimulatorsPattern) {
  const auto loaded =
      values::LoadRegisterMap(std::string(MELTRIX_EXAMPLES_DIR) + "/register-map.ini");
  // Stops here on failure, since the comparison below means nothing without the shipped map.
  ASSERT_TRUE(loaded.ok) << loaded.error;
  RecordBytes bytes;
  // Fills all registers, each with a high byte of its own, so a wrong register number in the map
  // changes the result.
  for (int n = 0; n < fieldunitserver::kRegisterCount; ++n)
    bytes.Set(n, fieldunitserver::PatternRegister(n));
  // The last value can be checked by hand: 46613 is 0xB615, the pattern of register 181, with high
  // byte 182 and low byte 0xA0 ^ 181 = 0x15.
  EXPECT_EQ(registermap::ValuesJson(loaded.map, bytes.View()),
            R"({"mains_voltage":247.2,"battery_voltage":52.99,"cabinet_temperature":25.56,)"
            R"("load_current":-29.396,"energy":549396.414,"outdoor_temperature":28.032656,)"
            R"("round_counter":27263649,"offset_counter":46613})");
}

}  // namespace
