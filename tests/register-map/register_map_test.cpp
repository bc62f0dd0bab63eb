// The register-map file: what it accepts, and each mistake named by file and
// line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tools/register-map/device_map.h"
#include "values/register_map.h"

namespace {

using values::ParseRegisterMap;
using values::ValueType;
using values::WordOrder;

// The two sections give their keys in different orders, and energy_2 leaves out scale, offset,
// unit and description, so this pins both that key order is free and what the defaults are. Spaces
// around '=' are optional, and spaces around a value are trimmed.
TEST(RegisterMap, ReadsEveryKeyWithDefaultsForTheOptionalOnes) {
  const auto result = ParseRegisterMap(
      "; a power unit\n"
      "# another comment\n"
      "\n"
      "[battery_voltage]\n"
      "  register = 12 \n"
      "type=u16\n"
      "scale = 0.01\n"
      "offset = -1.5\n"
      "unit = V\n"
      "description = Battery voltage; measured at the fuse\r\n"
      "[energy_2]\n"
      "type = i32\n"
      "words = low-first\n"
      "register = 180\n",
      "map.ini");
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.map.values.size(), 2U);
  const auto& volts = result.map.values[0];
  EXPECT_EQ(volts.name, "battery_voltage");
  EXPECT_EQ(volts.first_register, 12);
  EXPECT_EQ(volts.type, ValueType::kU16);
  EXPECT_DOUBLE_EQ(volts.scale, 0.01);
  EXPECT_DOUBLE_EQ(volts.offset, -1.5);
  // The scale 0.01 is written with two decimals and the offset -1.5 with one; the value shows 2,
  // so the offset's smaller count does not lower it.
  EXPECT_EQ(volts.decimals, 2);
  EXPECT_EQ(volts.unit, "V");
  // A ';' starts a comment at the start of a line, not inside a value, so the text after it is
  // kept. The '\r' of a Windows line ending is dropped.
  EXPECT_EQ(volts.description, "Battery voltage; measured at the fuse");
  EXPECT_EQ(volts.line, 4);
  EXPECT_EQ(volts.register_line, 5);
  EXPECT_EQ(result.map.name, "map.ini");
  const auto& energy = result.map.values[1];
  EXPECT_EQ(energy.type, ValueType::kI32);
  EXPECT_EQ(energy.words, WordOrder::kLowFirst);
  EXPECT_EQ(energy.first_register, 180);
  EXPECT_EQ(energy.register_line, 14);
  EXPECT_DOUBLE_EQ(energy.scale, 1.0);
  EXPECT_DOUBLE_EQ(energy.offset, 0.0);
  EXPECT_EQ(energy.decimals, 0);
  EXPECT_EQ(energy.unit, "");
}

// One refused map: the text as the file would hold it, and the whole message expected for it.
struct Malformed {
  const char* text;
  const char* error;
};

class MalformedMap : public ::testing::TestWithParam<Malformed> {};

// Read for a type of 182 registers, 0 to 181.
TEST_P(MalformedMap, IsRefusedNamingFileAndLine) {
  // The third argument is the count of registers, not the last one, so the messages below say
  // 0..181.
  const auto result = ParseRegisterMap(GetParam().text, "map.ini", 182);
  EXPECT_FALSE(result.ok);
  // The whole message is compared, so a change of wording, line number or key list in the parser
  // has to be made in the table below too.
  EXPECT_EQ(result.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, MalformedMap,
    ::testing::Values(
        Malformed{"[a]\nregister = 1\ntype = u16\nthis is no key\n",
                  "map.ini:4: malformed line 'this is no key' (expected [name], key = value, or a "
                  "comment)"},
        Malformed{"[a\n", "map.ini:1: a section header ends with ']'"},
        Malformed{"register = 1\n", "map.ini:1: 'register' comes before any [name] section"},
        Malformed{"[2nd]\n",
                  "map.ini:1: '2nd' is not a value name (letters, digits and '_', not "
                  "starting with a digit)"},
        Malformed{"[a]\nregister = 1\ntype = u16\n[a]\n", "map.ini:4: a second value named 'a'"},
        Malformed{"[a]\nregister = 1\nregister = 2\n", "map.ini:3: a second 'register' in [a]"},
        Malformed{"[a]\nregister = 1\ntype = u16\nscal = 2\n",
                  "map.ini:4: unknown key 'scal' (keys: register, type, words, scale, offset, "
                  "unit, description)"},
        Malformed{"[a]\nregister = 1\ntype = u8\n",
                  "map.ini:3: unknown type 'u8' (types: u16, i16, u32, i32, f32)"},
        Malformed{"\n[a]\nregister = 1\n",
                  "map.ini:2: [a] has no type (u16, i16, u32, i32 or f32)"},
        Malformed{"[a]\ntype = u16\n", "map.ini:1: [a] has no register"},
        Malformed{"[a]\ntype = u16\nregister = 182\n", "map.ini:3: register 182 is outside 0..181"},
        Malformed{"[a]\ntype = u16\nregister = -1\n", "map.ini:3: register -1 is outside 0..181"},
        Malformed{"[a]\ntype = u16\nregister = 0x10\n",
                  "map.ini:3: register '0x10' is not a whole number"},
        Malformed{"[a]\ntype = u16\nregister = 99999999999999999999\n",
                  "map.ini:3: register '99999999999999999999' is not a whole number"},
        Malformed{"[a]\ntype = f32\nwords = high-first\nregister = 181\n",
                  "map.ini:4: [a] (f32) at register 181 needs registers 181 and 182, past the last "
                  "register 181"},
        Malformed{"[a]\ntype = u32\nregister = 3\n",
                  "map.ini:1: [a] is u32 and needs words = high-first or words = low-first"},
        Malformed{"[a]\ntype = i32\nregister = 3\nwords = big\n",
                  "map.ini:4: words 'big' is neither high-first nor low-first"},
        Malformed{"[a]\ntype = i16\nregister = 3\nwords = low-first\n",
                  "map.ini:4: words applies to 32-bit types only, not i16"},
        Malformed{"[a]\ntype = u16\nregister = 3\nscale = 1e\n",
                  "map.ini:4: scale '1e' is not a plain decimal number (like 0.01 or -40)"},
        Malformed{"[a]\ntype = u16\nregister = 3\noffset = 4.5.\n",
                  "map.ini:4: offset '4.5.' is not a plain decimal number (like 0.01 or -40)"},
        Malformed{"[time]\ntype = u16\nregister = 3\n",
                  "map.ini:1: 'time' is a column of every export (time, device, data_id); name the "
                  "value otherwise"},
        Malformed{"[a]\ntype = u16\nregister = 3\n[device]\n",
                  "map.ini:4: 'device' is a column of every export (time, device, data_id); name "
                  "the value otherwise"},
        Malformed{"[data_id]\n",
                  "map.ini:1: 'data_id' is a column of every export (time, device, data_id); name "
                  "the value otherwise"},
        // The mark is skipped at the start only.
        Malformed{"[a]\ntype = u16\nregister = 3\n\xEF\xBB\xBF[b]\n",
                  "map.ini:4: malformed line '\xEF\xBB\xBF[b]' (expected [name], key = value, or "
                  "a comment)"},
        Malformed{"; only a comment\n", "map.ini: no values (each value is a [name] section)"},
        Malformed{"", "map.ini: no values (each value is a [name] section)"}));

TEST(RegisterMap, FilesThatCannotBeReadAreNamed) {
  const testsupport::TempDir dir;
  const auto missing = values::LoadRegisterMap((dir.path() / "none.ini").string());
  EXPECT_FALSE(missing.ok);
  // rfind with position 0 matches only at the start, so this is a prefix test; what follows the
  // prefix is left open.
  EXPECT_EQ(missing.error.rfind((dir.path() / "none.ini").string() + ": cannot open", 0), 0U)
      << missing.error;
  const auto directory = values::LoadRegisterMap(dir.path().string());
  EXPECT_FALSE(directory.ok);
  EXPECT_EQ(directory.error, dir.path().string() + ": is a directory, not a register map");

  const std::string fifo = (dir.path() / "fifo.ini").string();
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A loader
  // that opened it that way before looking at the kind of file would hang this test instead of
  // failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(values::LoadRegisterMap(fifo).error,
            fifo + ": not a regular file, so not a register map");
  // This device never reaches an end of file, so reading until the end would not finish; the kind
  // of file has to be refused first.
  EXPECT_EQ(values::LoadRegisterMap("/dev/zero").error,
            "/dev/zero: not a regular file, so not a register map");
  // One byte over the limit, the smallest size that must be refused. The expected message spells
  // the limit out as 1048576, so a change of kMaxMapBytes needs a change here as well.
  const std::string large =
      dir.Write("large.ini", std::string(values::kMaxMapBytes + 1, ';')).string();
  EXPECT_EQ(values::LoadRegisterMap(large).error,
            large + ": larger than 1048576 bytes, so not a register map");

  // Mistakes found while parsing a loaded file carry the full path given to the loader, where
  // ParseRegisterMap alone uses the name passed to it.
  const auto bad = values::LoadRegisterMap(dir.Write("bad.ini", "[a]\ntype = u16\n").string());
  EXPECT_EQ(bad.error, (dir.path() / "bad.ini").string() + ":1: [a] has no register");
}

// A device's map as the desk tools read it: from the working directory, and
// a map that cannot be taken names where a relative path was looked for.
TEST(RegisterMap, ADeviceMapIsReadFromTheWorkingDirectory) {
  const testsupport::TempDir dir;
  dir.Write("map.ini", "[volts]\nregister = 1\ntype = u16\n");
  dir.Write("bad.ini", "[a]\ntype = u16\n");
  // The suffix expected after an error on a relative path, built from the directory's path as
  // text.
  const std::string from = " (resolved from " + dir.path().string() + ")";
  // Declared after dir and so destroyed before it: the working directory is given up before the
  // temporary directory goes away. Keep this order.
  const testsupport::ScopedWorkingDirectory in(dir.path());
  const values::RegisterMapResult good = registermap::ReadDeviceMap("map.ini");
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_EQ(good.map.values.size(), 1U);
  EXPECT_EQ(registermap::ReadDeviceMap("bad.ini").error, "bad.ini:1: [a] has no register" + from);
  const std::string missing = registermap::ReadDeviceMap("none.ini").error;
  EXPECT_EQ(missing.rfind("none.ini: cannot open", 0), 0U) << missing;
  // Searched for anywhere, because the text between "cannot open" and the suffix is not pinned.
  EXPECT_NE(missing.find(from), std::string::npos) << missing;
  const std::string absolute = (dir.path() / "bad.ini").string();
  // An absolute path depends on no working directory, so its message is compared whole and must
  // end without the suffix.
  EXPECT_EQ(registermap::ReadDeviceMap(absolute).error, absolute + ":1: [a] has no register");
}

// Scale and offset: every plain decimal, with its decimals as an integer
// value shows them; anything else is refused.
TEST(RegisterMap, TakesEveryPlainDecimalForm) {
  struct Case {
    const char* text;
    double value;
    int decimals;
  };
  const auto scale = [](const std::string& text) {
    return ParseRegisterMap("[a]\ntype = u16\nregister = 3\nscale = " + text + "\n", "map.ini");
  };
  // Decimals are the digits after the point less the exponent, and not below 0: "-2.5E-1" has 1 +
  // 1 = 2, "1.25e1" has 2 - 1 = 1, and "1e3" stays at 0. Trailing zeros count, so "0.010" gives 3.
  // The exponent of "0e99999999999" does not fit in 32 bits, yet the number is zero and must be
  // taken.
  for (const Case& c : {Case{"5.", 5.0, 0}, Case{".5", 0.5, 1}, Case{"1e3", 1000.0, 0},
                        Case{"-2.5E-1", -0.25, 2}, Case{"1e-3", 0.001, 3}, Case{"+2.5", 2.5, 1},
                        Case{"1.25e1", 12.5, 1}, Case{"1E+2", 100.0, 0}, Case{"-40", -40.0, 0},
                        Case{"0.010", 0.01, 3}, Case{"0e99999999999", 0.0, 0}}) {
    const auto result = scale(c.text);
    ASSERT_TRUE(result.ok) << c.text << ": " << result.error;
    EXPECT_DOUBLE_EQ(result.map.values[0].scale, c.value) << c.text;
    EXPECT_EQ(result.map.values[0].decimals, c.decimals) << c.text;
  }
  // The C library's strtod would take "inf", "nan" and "0x10", so the parser cannot rely on that
  // alone. "1e999" has a valid form but is too large for a double, and it gets the same message as
  // a malformed number.
  for (const std::string junk :
       {".", "e3", "1e+", "1.2.3", "0x10", "1,5", "inf", "nan", "--1", "1e999", "- 1", "1 e3"}) {
    EXPECT_EQ(scale(junk).error,
              "map.ini:4: scale '" + junk + "' is not a plain decimal number (like 0.01 or -40)");
  }
}

// The three bytes of the UTF-8 mark stand directly before the header. They must neither hide the
// section nor shift its line number.
TEST(RegisterMap, SkipsAByteOrderMark) {
  const auto result =
      ParseRegisterMap("\xEF\xBB\xBF[a]\ntype = u16\nregister = 3\nscale = 5.\n", "map.ini");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.map.values[0].name, "a");
  EXPECT_EQ(result.map.values[0].line, 1);
}

// A map names the registers of one kind of record: values past its last
// register are refused when the map is read, whatever the count.
TEST(RegisterMap, ValuesMustLieInTheRecordsRegisters) {
  struct Case {
    int count;
    const char* text;
    const char* error;  // nullptr: taken
  };
  // With 13 registers the last is 12. A u16 may sit there, but a u32 at 12 would also need 13 and
  // is refused, while an f32 at 11 takes 11 and 12 and just fits.
  for (const Case& c : {
           Case{13, "[a]\ntype = u16\nregister = 12\n", nullptr},
           Case{13, "[a]\ntype = u16\nregister = 13\n", "map.ini:3: register 13 is outside 0..12"},
           Case{13, "[a]\ntype = u32\nwords = low-first\nregister = 12\n",
                "map.ini:4: [a] (u32) at register 12 needs registers 12 and 13, past the last "
                "register 12"},
           Case{13, "[a]\ntype = f32\nwords = low-first\nregister = 11\n", nullptr},
           Case{182, "[a]\ntype = u16\nregister = 181\n", nullptr},
       }) {
    const auto result = ParseRegisterMap(c.text, "map.ini", c.count);
    EXPECT_EQ(result.ok, c.error == nullptr) << c.text << result.error;
    if (c.error != nullptr) {
      EXPECT_EQ(result.error, c.error);
    }
  }
  const testsupport::TempDir dir;
  // The same limit must reach the parser through the loader. The message begins with the temporary
  // path, so only its end is searched for.
  const auto loaded = values::LoadRegisterMap(
      dir.Write("small.ini", "[a]\ntype = u16\nregister = 13\n").string(), 13);
  EXPECT_NE(loaded.error.find("small.ini:3: register 13 is outside 0..12"), std::string::npos)
      << loaded.error;
}

}  // namespace
