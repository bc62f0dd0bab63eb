#pragma once

#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/runner/finding.h"

namespace runner {

// A configuration's text as the findings point into it: `name` is the file
// as the user finds it.
struct ConfigSource {
  const std::string& text;
  std::string name;
};

// What a device's configuration selects, read as the plug-in's settings
// loader and the host read it, with the places later findings point at.
struct DeviceSettings {
  int mode = 1;               // the settings mode the loader will run
  bool mode_refused = false;  // "b_mode" has no text form: InitSetting throws
  bool addressed = false;     // Init takes its "data_id", "ip" and "port"
  int line = 0;               // of the device object
  int type_line = 0;          // of "type", else the device's
  int register_map_line = 0;  // of "appSetting"."register_map" as a text; 0 without
  // Mode 5: each signal an entry is made for, with the lines of the
  // "SignalName"s that name it.
  std::map<std::string, std::vector<int>> signal_lines;
};

// The findings in one device object of the configuration: keys nobody
// reads, numbers read in part or not at all, threshold kinds not made or
// with inverted hysteresis, entries dropped or replaced, a mode that loads
// nothing, an address the plug-in will not reach (not looked at when
// `address_given`: the command line's unit replaces it). `who` begins
// each text ("device 1: ", or empty for a file of one device).
DeviceSettings ReadDeviceSettings(const ConfigSource& source, const Json::Value& device,
                                  const std::string& who, bool address_given, Findings& out);

// Members beside "devices" in a configuration of several devices: nothing
// reads them.
void RootFindings(const ConfigSource& source, const Json::Value& root, Findings& out);

// The line (from 1) of a byte offset into `text`.
int LineAt(const std::string& text, std::ptrdiff_t offset);

}  // namespace runner
