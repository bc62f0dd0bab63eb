// Command line of meltrix7c-host, parsed apart from main() so it can be
// tested. The program's own: the runner takes only runner::RunOptions, the
// rehearsal rehearsal::RehearsalOptions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/rehearsal/rehearsal_options.h"
#include "tools/runner/endpoint.h"
#include "tools/runner/run_options.h"

namespace hostrunner {

// Rounds and interval of --demo when the command line gives none.
constexpr long kDemoRounds = 5;
constexpr int kDemoIntervalMs = 500;

struct CommandLine {
  runner::RunOptions run;                 // also the check's and the rehearsal's files
  rehearsal::RehearsalOptions rehearsal;  // rehearsal.rehearse empty: no rehearsal
  std::optional<runner::Endpoint> serve;  // --serve: the live page's address; port 0: a free one
  bool demo = false;                      // poll the simulator in this process
  bool check = false;                     // report the configuration's findings, poll nothing
  std::optional<std::string> answer;      // --help or --version: printed, then status 0
};

// `args` excludes the program name. Options take their value as the next
// argument or after "=" (--rounds=3). Throws desk::Failure::Usage on a
// command line it cannot use.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "HOST:PORT" with a port of 1 to 65535.
std::optional<runner::Endpoint> ParseEndpoint(const std::string& text);

// --serve's "ADDR:PORT", ":PORT" or "PORT" (address 127.0.0.1): one IPv4
// address (not 0.0.0.0, which no request names as its Host) and a port of
// 0 (a free one) to 65535.
std::optional<runner::Endpoint> ParseServeAddress(const std::string& text);

std::string Usage(const std::string& program);

}  // namespace hostrunner
