#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/runner/finding.h"

namespace runner {

// What the signal file of a device in settings mode 1 comes to, found and
// read from the working directory as the plug-in does.
struct SignalFileReading {
  bool refused = false;  // the reader throws: InitSetting fails
  // Each [AI] key with its line, in the signal file `shown`.
  std::map<std::string, std::vector<int>> ai_lines;
  std::string shown;
};

// The findings: no candidate exists, the one chosen is a .yaml file (chosen,
// never read), the ini reader refuses it, or it lacks [AI] or [ALARM].
// `device` is where a finding without a file of its own points (the
// device in the configuration); `start` is the directory paths are shown
// from.
SignalFileReading ReadDeviceSignalFile(std::uint32_t data_id, const std::string& type,
                                       const Finding& device, const std::filesystem::path& start,
                                       Findings& out);

// `path` (relative to the working directory) as the user finds it from
// `start`: relative when it lies beneath, else absolute.
std::string ShownPath(const std::string& path, const std::filesystem::path& start);

}  // namespace runner
