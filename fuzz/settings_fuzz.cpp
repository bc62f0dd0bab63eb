// The settings loader over any signal file and any configuration text. The
// ini reader's own errors may leave the loader, and the JSON library's for a
// settings mode without a text form; nothing else may.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <json/reader.h>
#include <json/value.h>
#include <boost/property_tree/ptree.hpp>

#include "plugin/meltrix7c_1.h"
#include "tests/support/temp_dir.h"
#include "unidata/json_text.h"

namespace {

// The loader reads "./ini/..."; every input runs in one private directory,
// removed when the process ends.
struct WorkDir {
  WorkDir() { std::filesystem::create_directories(dir.path() / "ini"); }
  testsupport::TempDir dir;
  testsupport::ScopedWorkingDirectory inside{dir.path()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const WorkDir work_dir;
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool as_signal_file = (data[0] & 1U) == 0;

  Json::Value config;
  config["data_id"] = 5156;
  config["ip"] = "127.0.0.1";
  config["port"] = 1;
  std::filesystem::remove("ini/5156.ini");
  if (as_signal_file) {
    std::ofstream("ini/5156.ini", std::ios::binary) << text;
  } else {
    Json::Value parsed;
    if (!Json::Reader().parse(text, parsed) || !parsed.isObject()) return 0;
    for (const std::string& name : parsed.getMemberNames()) config[name] = parsed[name];
    config["data_id"] = 5156;
  }

  meltrix7c_1 device;
  device.Init(std::weak_ptr<SMDController>(), 0, config);
  std::ostringstream sink;
  std::streambuf* const saved = std::cout.rdbuf(sink.rdbuf());
  try {
    device.InitSetting(config);
  } catch (const boost::property_tree::ptree_error&) {
    // A malformed signal file is reported to the host as the reader's error.
  } catch (const Json::LogicError&) {
    // So is a "b_mode" without a text form, by the JSON library; nothing else.
    const Json::Value* app_setting = unidata::PresentMember(config, "appSetting");
    const Json::Value* mode =
        app_setting == nullptr ? nullptr : unidata::PresentMember(*app_setting, "b_mode");
    if (mode == nullptr || !(mode->isArray() || mode->isObject())) std::abort();
  }
  std::cout.rdbuf(saved);
  return 0;
}
