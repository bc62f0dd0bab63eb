#pragma once

// Value queries and control requests of a device type.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/device-kit/kit_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_observer.h"

namespace devicekit {

template <typename Kit>
class ControlKit : public ::testing::Test {};
TYPED_TEST_SUITE_P(ControlKit);

template <typename D>
std::string GetValueError(const D& device) {
  try {
    device.Get_Value(0, "any");
  } catch (const std::out_of_range& error) {
    return error.what();
  }
  return "no out_of_range";
}

TYPED_TEST_P(ControlKit, GetValueTellsWhyNoValueIsGiven) {
  using Kit = TypeParam;
  struct Case {
    const char* name;
    std::optional<std::time_t> age;  // since the last completed round; none: no round
    const char* message;
  };
  const Case cases[] = {
      {"no data", std::nullopt, "数据未就绪"}, {"just completed", 0, "不支持变量"},
      {"60 s old", 60, "不支持变量"},          {"61 s old", 61, "数据已超时"},
      {"clock set back", -3600, "不支持变量"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FixedClock clock;
    Device<Kit> device;
    device.SetTimeSource(clock.Source());
    if (c.age) {
      // A cached record completes a round just as a poll does.
      const std::vector<unsigned char> cached(kRecordSize<Kit>, 0);
      ASSERT_EQ(device.LoadFromCache(cached.data(), static_cast<int>(cached.size())), 1);
      clock.Advance(*c.age);
    }
    EXPECT_EQ(GetValueError(device), c.message);
  }
}

// A control request as the host hands it over. `text` is copied into a
// buffer of exactly `inlen` bytes with no terminator, so a read past it
// shows under AddressSanitizer.
struct ControlCase {
  const char* name;
  int code;
  std::optional<std::string> text;  // none: a null `in`
  std::optional<int> inlen;         // none: the length of the text
  int outlen;
  bool null_out;
  std::int32_t last_result;  // last_command_result_ before the request
  int result;
  bool base_called;
  int written;                       // afterwards; 77 is "untouched"
  std::array<unsigned char, 8> out;  // afterwards; 0xEE is "untouched"
  std::int32_t marker;               // poll_state_ afterwards (0 before)
};

inline constexpr std::array<unsigned char, 8> kUntouched = {0xEE, 0xEE, 0xEE, 0xEE,
                                                            0xEE, 0xEE, 0xEE, 0xEE};
inline constexpr std::array<unsigned char, 8> kMinusOne = {0xFF, 0xFF, 0xFF, 0xFF,
                                                           0xEE, 0xEE, 0xEE, 0xEE};

TYPED_TEST_P(ControlKit, DeviceIoControlAnswersEachRequestAsItsCodeSays) {
  using Kit = TypeParam;
  const std::string deep(5000, '[');
  const ControlCase cases[] = {
      // 310: a JSON text goes to the host base; anything else is refused.
      {"310 object",
       310,
       R"({"signal_id":"0123456789"})",
       {},
       8,
       false,
       -1,
       0,
       true,
       77,
       kUntouched,
       0},
      {"310 not JSON", 310, "signal 7", {}, 8, false, -1, -1, false, 77, kUntouched, 0},
      {"310 empty", 310, "", {}, 8, false, -1, -1, false, 77, kUntouched, 0},
      {"310 nested past the reader's limit",
       310,
       deep,
       {},
       8,
       false,
       -1,
       -1,
       false,
       77,
       kUntouched,
       0},
      {"310 only the given bytes", 310, R"({"signal_id":"0123456789"})", 5, 8, false, -1, -1, false,
       77, kUntouched, 0},
      {"310 null in, positive length", 310, std::nullopt, 12, 8, false, -1, -1, false, 77,
       kUntouched, 0},
      {"310 negative length", 310, "{}", -1, 8, false, -1, -1, false, 77, kUntouched, 0},
      // Shapes without a usable "signal_id" are still requests.
      {"310 array root", 310, "[1,2]", {}, 8, false, -1, 0, true, 77, kUntouched, 0},
      {"310 number root", 310, "5", {}, 8, false, -1, 0, true, 77, kUntouched, 0},
      {"310 null root", 310, "null", {}, 8, false, -1, 0, true, 77, kUntouched, 0},
      {"310 array id", 310, R"({"signal_id":[1]})", {}, 8, false, -1, 0, true, 77, kUntouched, 0},
      {"310 object id",
       310,
       R"({"signal_id":{"a":1}})",
       {},
       8,
       false,
       -1,
       0,
       true,
       77,
       kUntouched,
       0},
      {"310 numeric id", 310, R"({"signal_id":12})", {}, 8, false, -1, 0, true, 77, kUntouched, 0},
      // 320 holds the poll and resets the result first, JSON or not.
      {"320 object",
       320,
       R"({"signal_id":"0123456789"})",
       {},
       8,
       false,
       5,
       0,
       true,
       77,
       kUntouched,
       320},
      {"320 not JSON", 320, "{", {}, 8, false, 5, -1, false, 77, kUntouched, 320},
      {"320 null in, positive length", 320, std::nullopt, 3, 8, false, 5, -1, false, 77, kUntouched,
       320},
      // Other codes: the last result, native order, when 4 bytes fit.
      {"other, 4 bytes", 7, "", {}, 4, false, -1, 0, true, 4, kMinusOne, 0},
      {"other, 8 bytes", 7, "", {}, 8, false, -1, 0, true, 4, kMinusOne, 0},
      {"other, result kept",
       1000,
       "",
       {},
       8,
       false,
       0x01020304,
       0,
       true,
       4,
       {0x04, 0x03, 0x02, 0x01, 0xEE, 0xEE, 0xEE, 0xEE},
       0},
      {"other, 3 bytes", 7, "", {}, 3, false, -1, 0, true, 0, kUntouched, 0},
      {"other, null out", 7, "", {}, 8, true, -1, 0, true, 0, kUntouched, 0},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    Device<Kit> device;
    device.last_command_result_ = c.last_result;
    const int inlen = c.inlen.value_or(c.text ? static_cast<int>(c.text->size()) : 0);
    std::vector<char> in;
    if (c.text && inlen > 0) in.assign(c.text->begin(), c.text->begin() + inlen);
    const void* in_pointer = c.text ? in.data() : nullptr;
    std::array<unsigned char, 8> out = kUntouched;
    int written = 77;
    testsupport::RecordingObserver observer;

    const int result = device.DeviceIoControl(c.code, in_pointer, inlen,
                                              c.null_out ? nullptr : out.data(), c.outlen, written);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(device.Marker(), c.marker);
    // Only 320 changes the result, and only back to -1.
    EXPECT_EQ(device.last_command_result_, c.code == 320 ? -1 : c.last_result);
    const auto base = observer.Named("DeviceIoControl");
    ASSERT_EQ(base.size(), c.base_called ? 1U : 0U);
    if (c.base_called) {
      // The host base sees the request as it came, with `written` as filled.
      EXPECT_EQ(base[0].args["code"].asInt(), c.code);
      EXPECT_EQ(base[0].args["inlen"].asInt(), inlen);
      EXPECT_EQ(base[0].args["outlen"].asInt(), c.outlen);
      EXPECT_EQ(base[0].args["written"].asInt(), c.written);
    }
  }
}

REGISTER_TYPED_TEST_SUITE_P(ControlKit, GetValueTellsWhyNoValueIsGiven,
                            DeviceIoControlAnswersEachRequestAsItsCodeSays);

}  // namespace devicekit
