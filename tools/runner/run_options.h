#pragma once

#include <optional>
#include <string>

#include "tools/runner/endpoint.h"

namespace runner {

// Threads that poll devices at once, never more than the devices.
constexpr int kDefaultJobs = 64;
constexpr int kMaxJobs = 256;

// What a run of the plug-in takes (Drive, and the files it names for
// FilesOfRun). An empty path names no file.
struct RunOptions {
  std::string plugin;            // the plug-in file; empty: the one beside the program
  std::string config;            // the device configuration (config.h)
  std::optional<Endpoint> unit;  // replaces the configured address of the only device
  std::string workdir;           // the plug-in's working directory; empty: the current one
  std::optional<long> rounds;    // RefreshStatus calls per device; none: until stopped
  int interval_ms = 1000;        // between two calls for one device
  std::optional<long> seconds;   // none: no time limit
  int jobs = kDefaultJobs;       // devices polled at once, 1 to kMaxJobs
  std::string events;            // every host call, one JSON object a line
  std::string history;           // appends every record saved
  std::string cache;             // a history whose last records LoadFromCache hands back
  std::string map;               // a register map naming the record's values
  std::string plugin_log;        // the plug-in's own lines, instead of standard output
  bool registers = false;        // print the registers of every published record
  bool quiet = false;            // no line per round, and the plug-in's own lines dropped
};

}  // namespace runner
