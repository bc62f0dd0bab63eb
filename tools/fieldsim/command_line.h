// Command line of meltrix7c-fieldsim, parsed apart from main() so it can be
// tested. The program's own: the server takes only Options.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/field-unit-server/server_options.h"
#include "tools/fieldsim/scenario_file.h"

namespace fieldsim {

constexpr std::uint16_t kDefaultCliPort = 1502;

struct CommandLine {
  fieldunitserver::Options server;           // bind, port, unit id, registers, changing, faults
  std::string registers_file;                // empty: the pattern (PatternRegister) over 0..181
  int seconds = -1;                          // -1: run until SIGINT or SIGTERM
  std::string replay;                        // a history file to replay, one frame per connection
  std::string replay_device;                 // its device, as the history tool names it
  bool replay_loop = false;                  // also a scenario's
  std::string map_file;                      // names the values of --set and --scenario
  std::vector<std::string> settings;         // --set NAME=VALUE, in order
  std::string scenario_file;                 // --scenario
  std::shared_ptr<const Scenario> scenario;  // read from scenario_file
  std::optional<std::string> answer;         // --help or --version: printed, then status 0
};

// `args` excludes the program name. Reads the --registers file, the map
// and the scenario, and encodes --set into server.initial. Throws
// desk::Failure::Usage on a command line it cannot use.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string Usage(const std::string& program);
// True for a dotted IPv4 address in 127.0.0.0/8 and for "localhost".
bool IsLoopbackAddress(const std::string& address);
// "127.0.0.1:1502 unit-id any registers 0..181 pattern changing", for the
// start line: what is served, `register_count` registers among it.
std::string Describe(const CommandLine& command_line, int register_count, std::uint16_t port);

}  // namespace fieldsim
