// Loading the device configuration: shapes, checks, and errors that name the
// file and the position.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/smd_socket_device.h"
#include "tests/support/desk_failure.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"
#include "tools/runner/config.h"

namespace {

using runner::ParseConfig;
using testsupport::FailureOf;
using testsupport::FailureText;

// Both shapes come out the same way: a single object becomes a list of one, so later code reads
// only devices. The second argument is the name that error messages give to the text.
TEST(RunnerConfig, ReadsOneDeviceOrAListOfThem) {
  const runner::Configuration one = ParseConfig(
      R"({"data_id": 5156, "ip": "10.0.0.7", "port": 502, "appSetting": {"b_mode": "5"},
          "thresholdSetting": {}})",
      "one.json");
  ASSERT_EQ(one.devices.size(), 1U);
  EXPECT_EQ(one.devices[0]["appSetting"]["b_mode"].asString(), "5");

  const runner::Configuration two = ParseConfig(
      R"({"devices": [{"data_id": 5156, "ip": "10.0.0.7", "port": 502},
                      {"data_id": 5156, "ip": "10.0.0.8", "port": 1502}]})",
      "two.json");
  ASSERT_EQ(two.devices.size(), 2U);
  EXPECT_EQ(two.devices[1]["ip"].asString(), "10.0.0.8");
}

TEST(RunnerConfig, TheUnitOnTheCommandLineReplacesTheAddressOfTheOnlyDevice) {
  // The endpoint is ParseConfig's optional third argument. Here it must win over both the ip and
  // the port of the file.
  const runner::Endpoint unit{"127.0.0.1", 1502};
  const runner::Configuration one =
      ParseConfig(R"({"data_id": 5156, "ip": "10.0.0.7", "port": 502})", "one.json", unit);
  EXPECT_EQ(one.devices[0]["ip"].asString(), "127.0.0.1");
  EXPECT_EQ(one.devices[0]["port"].asUInt(), 1502U);

  // Without an address of its own the configuration is complete with --unit.
  EXPECT_EQ(FailureText([&unit] { ParseConfig(R"({"data_id": 5156})", "bare.json", unit); }), "");

  // One address cannot serve a list of two devices, so the combination is refused instead of
  // pointing both at the same unit.
  const std::optional<desk::Failure> two = FailureOf([&unit] {
    ParseConfig(R"({"devices": [{"data_id": 5156, "ip": "10.0.0.7", "port": 502},
                                {"data_id": 5156, "ip": "10.0.0.8", "port": 502}]})",
                "two.json", unit);
  });
  // The optional must hold a failure before it is dereferenced below.
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Status(), 2);
  const std::string error = two->what();
  EXPECT_NE(error.find("two.json"), std::string::npos) << error;
  EXPECT_NE(error.find("2 devices"), std::string::npos) << error;
}

TEST(RunnerConfig, ErrorsNameTheFileLineAndColumn) {
  const struct {
    const char* text;
    const char* error;  // the whole message, or its beginning
  } cases[] = {
      {"{\n  \"data_id\": 5156,\n  \"ip\": \"10.0.0.7\"\n  \"port\": 502\n}",
       "site.json:4:3: Missing ',' or '}' in object declaration"},
      {"", "site.json:1:1: "},
      {"{\"data_id\": 5156} trailing", "site.json:1:19: "},
      // Only the strict reader checks for duplicates, and it gives text only.
      {"{\"data_id\": 1, \"data_id\": 2, \"ip\": \"10.0.0.7\", \"port\": 502}", "site.json: "},
      {"\xEF\xBB\xBF{\n\"data_id\": 5156,,}", "site.json:2:17: "},
      {"[1, 2]", "site.json:1:1: the configuration must be a JSON object"},
      {"{\"devices\": []}", "site.json:1:13: \"devices\" must be a non-empty array"},
      {"{\"devices\": [7]}", "site.json:1:14: device 0: not a JSON object"},
      {"{\"ip\": \"10.0.0.7\", \"port\": 502}", "site.json:1:1: device 0: \"data_id\" is missing"},
      {"{\"data_id\": -1, \"ip\": \"10.0.0.7\", \"port\": 502}",
       "site.json:1:13: device 0: \"data_id\" must be a whole number"},
      {"{\"data_id\": 5156, \"port\": 502}", "site.json:1:1: device 0: \"ip\" is missing"},
      {"{\"data_id\": 5156, \"ip\": \"unit-7\", \"port\": 502}",
       "site.json:1:25: device 0: \"ip\" must be a dotted IPv4 address"},
      {"{\"data_id\": 5156, \"ip\": \"10.0.0.7\"}", "site.json:1:1: device 0: \"port\" is missing"},
      {"{\"data_id\": 5156,\n \"ip\": \"10.0.0.7\",\n \"port\": \"502\"}",
       "site.json:3:10: device 0: \"port\" must be a whole number from 1 to 65535"},
      {"{\"data_id\": 5156, \"ip\": \"10.0.0.7\", \"port\": 0}",
       "site.json:1:45: device 0: \"port\""},
      {"{\"devices\": [{\"data_id\": 5156, \"ip\": \"10.0.0.7\", \"port\": 502},\n"
       "             {\"data_id\": 5156, \"ip\": \"10.0.0.7\", \"port\": 65536}]}",
       "site.json:2:58: device 1: \"port\""},
      // The plug-in's loader throws on these, so the runner refuses them first.
      {"{\"data_id\": 5156, \"ip\": \"10.0.0.7\", \"port\": 502, \"appSetting\": {\"b_mode\": "
       "[5]}}",
       "site.json:1:75: device 0: \"b_mode\" must be a number or a text"},
      {"{\"data_id\": 5156, \"ip\": \"10.0.0.7\", \"port\": 502, \"appSetting\": {\"b_mode\": {}}}",
       "site.json:1:75: device 0: \"b_mode\" must be a number or a text"},
  };
  for (const auto& c : cases) {
    // ParseConfig is given only text here, so "site.json" need not exist; it is just the name the
    // message must begin with.
    const std::optional<desk::Failure> failure =
        FailureOf([&c] { ParseConfig(c.text, "site.json"); });
    ASSERT_TRUE(failure) << c.text;
    EXPECT_EQ(failure->Status(), 2) << c.text;
    // A match at position 0 only, so the message must start with the expected text but may go on
    // after it.
    EXPECT_EQ(std::string(failure->what()).rfind(c.error, 0), 0U)
        << c.text << "\ngave: " << failure->what();
  }
}

// The stand-in's socket device and nothing more: its Init is the host's.
class BareSocketDevice final : public SMDSocketDevice {
 public:
  using SMDSocketDevice::LoadFromCache;
  // Overriding one overload hides the base class's others of the same name; the using-declaration
  // above keeps them visible.
  int LoadFromCache(const unsigned char* /*data*/, int /*length*/) override { return 0; }
  // Does no input or output and leaves out and written untouched. The test below calls nothing but
  // Init.
  int DeviceIoControl(int /*code*/, const void* /*in*/, int /*inlen*/, void* /*out*/,
                      int /*outlen*/, int& /*written*/) override {
    return 0;
  }
  void RoundDone() override {}
};

// The runner takes a device's address by the host's own rules: it accepts
// exactly what the stand-in's Init accepts, so that it never polls a device
// whose Init refused its configuration.
TEST(RunnerConfig, AcceptsADeviceAddressExactlyWhenTheHostsInitDoes) {
  const struct {
    const char* data_id;
    const char* ip;
    const char* port;
    bool ok;
  } cases[] = {
      {"5156", R"("10.0.0.7")", "502", true},
      {"0", R"("127.0.0.1")", "1", true},
      {"4294967295", R"("127.0.0.1")", "65535", true},
      {"5156.0", R"("10.0.0.7")", "502.0", true},
      {R"("127.0.0.1\u0000junk")", R"("127.0.0.1\u0000junk")", "502", false},
      {"5156", R"("127.0.0.1\u0000junk")", "502", false},
      {"5156", R"("\u0000")", "502", false},
      {"5156", R"("unit-7")", "502", false},
      {"5156", R"(" 10.0.0.7")", "502", false},
      {"5156", R"("10.0.0.256")", "502", false},
      {"5156", "167772167", "502", false},
      {"-1", R"("10.0.0.7")", "502", false},
      {"1.5", R"("10.0.0.7")", "502", false},
      {"4294967296", R"("10.0.0.7")", "502", false},
      {R"("5156")", R"("10.0.0.7")", "502", false},
      {"5156", R"("10.0.0.7")", "0", false},
      {"5156", R"("10.0.0.7")", "65536", false},
      {"5156", R"("10.0.0.7")", R"("502")", false},
      {"5156", R"("10.0.0.7")", "true", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("{\"data_id\": ") + c.data_id + ", \"ip\": " + c.ip +
                             ", \"port\": " + c.port + "}";
    const std::string error = FailureText([&text] { ParseConfig(text, "site.json"); });
    EXPECT_EQ(error.empty(), c.ok) << text << "\n" << error;
    // A new device for each case, so nothing is carried over from an earlier Init.
    BareSocketDevice device;
    EXPECT_EQ(device.Init({}, 0, testsupport::ParseJson(text)), c.ok ? 1 : 0) << text;
  }
}

TEST(RunnerConfig, OnlyARegularFileOfBoundedSizeIsRead) {
  const testsupport::TempDir dir;
  const std::string fifo = (dir.path() / "fifo.json").string();
  // Opening a FIFO for reading normally blocks until a writer appears, and this one never gets
  // any: a loader that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.Write("large.json", "").string();
  // One byte more than allowed, the smallest size that must be refused. The limit is 4194304
  // bytes, that is 4 * 1024 * 1024.
  std::filesystem::resize_file(large, runner::kMaxConfigBytes + 1);
  // These 200000 bytes are far below the size limit, so only the nesting can be the reason for
  // refusing them. A recursive parser without a depth limit could run out of stack on such input.
  const std::string deep =
      dir.Write("deep.json", std::string(100000, '[') + std::string(100000, ']')).string();

  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir.path() / "none.json").string(), "none.json: cannot open"},
      {dir.path().string(), "is a directory"},
      // Neither waits for a writer nor reads without end.
      {fifo, "fifo.json: not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {large, "large.json: larger than 4194304 bytes"},
      {deep, "deep.json: nested deeper than 1000 levels"},
  };
  for (const auto& c : cases) {
    const std::optional<desk::Failure> failure = FailureOf([&c] { runner::LoadConfig(c.path); });
    ASSERT_TRUE(failure) << c.path;
    EXPECT_EQ(failure->Status(), 2) << c.path;
    // Searched for anywhere in the message, because most of the expected texts leave out the
    // directory in front of the file name.
    EXPECT_NE(std::string(failure->what()).find(c.error), std::string::npos)
        << c.path << " gave: " << failure->what();
  }

  // The counterpart to the refusals: an ordinary small file must still load.
  const auto file =
      dir.Write("unit.json", "{\"data_id\": 5156, \"ip\": \"10.0.0.7\", \"port\": 502}");
  EXPECT_EQ(runner::LoadConfig(file.string()).devices.size(), 1U);
}

TEST(RunnerConfig, UnitHostNamesResolveToIpv4) {
  EXPECT_EQ(runner::ResolveIpv4("127.0.0.1"), "127.0.0.1");
  // Many systems also give localhost an IPv6 address; the answer has to be the IPv4 one, since a
  // device's "ip" must be dotted IPv4.
  EXPECT_EQ(runner::ResolveIpv4("localhost"), "127.0.0.1");
}

}  // namespace
