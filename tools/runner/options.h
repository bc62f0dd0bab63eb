#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

// A field unit's address as given on the command line.
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

// Rounds and interval of --demo when the command line gives none.
constexpr long kDemoRounds = 5;
constexpr int kDemoIntervalMs = 500;

// Threads that poll devices at once: --jobs, never more than the devices.
constexpr int kDefaultJobs = 64;
constexpr int kMaxJobs = 256;

struct Options {
  std::string plugin;  // empty: the plug-in file beside the program
  std::string config;
  std::optional<Endpoint> unit;
  std::string workdir;         // empty: the current directory
  std::optional<long> rounds;  // none: until stopped
  int interval_ms = 1000;
  std::optional<long> seconds;  // none: no time limit
  int jobs = kDefaultJobs;
  std::string events;
  std::string history;
  std::string cache;
  std::string map;  // a register map naming the record's values
  bool demo = false;
  bool check = false;  // --check: report the configuration's findings, poll nothing
  // --rehearse: replay this history file through the plug-in (rehearsal.h)
  std::string rehearse;
  std::string device;        // the history's device to replay
  std::string csv;           // the rehearsal's changes as CSV
  std::string picture;       // the rehearsal as an SVG picture
  std::string plugin_log;    // the plug-in's lines during the rehearsal's rounds
  bool over_modbus = false;  // rehearse through the poll path, not LoadFromCache
  // --serve: the live page's address; port 0 takes a free one
  std::optional<Endpoint> serve;
  bool registers = false;
  bool quiet = false;  // no line per round
  bool help = false;
  bool version = false;
};

// `args` excludes the program name. Options take their value as the next
// argument or after "=" (--rounds=3). Throws desk::Failure::Usage on a
// command line it cannot use.
Options ParseOptions(const std::vector<std::string>& args);

// "HOST:PORT" with a port of 1 to 65535.
std::optional<Endpoint> ParseEndpoint(const std::string& text);

// --serve's "ADDR:PORT", ":PORT" or "PORT" (address 127.0.0.1): one IPv4
// address (not 0.0.0.0, which no request names as its Host) and a port of
// 0 (a free one) to 65535.
std::optional<Endpoint> ParseServeAddress(const std::string& text);

std::string Usage(const std::string& program);

}  // namespace runner
