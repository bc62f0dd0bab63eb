/*
 * Turns the program's arguments into one CommandLine, or into the help or version text to print.
 * Describe binds the options to fields of that structure, except --unit and --serve, which stay
 * text in local strings until the whole line is parsed and ParseCommandLine converts them. Rules
 * about a single value sit in the validators; rules across options come afterwards, in
 * RehearsalError, PollOptionGiven and ParseCommandLine itself, and a broken one ends in
 * desk::Failure::Usage. Usage runs the same Describe over throwaway variables, so the help lists
 * the options the parser accepts.
 */
#include "tools/host-runner/command_line.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <CLI/CLI.hpp>
#include <boost/algorithm/string/replace.hpp>
#include "tools/command-line/answer_or_parse.h"
#include "tools/command-line/decimal_option.h"
#include "tools/desk/failure.h"
#include "tools/desk/program.h"
#include "tools/runner/output.h"

namespace hostrunner {

namespace {

// RunnerFormatter::make_usage prints this text below the usage lines, so it starts without a blank
// line and ends with a line break.
constexpr const char* kDescription =
    R"(Loads the meltrix7c_1 plug-in as the host framework does and drives its
devices: Init, InitSetting, optionally LoadFromCache, then RefreshStatus at
an interval, and the device's destructor on exit (also after SIGINT/SIGTERM).
The plug-in's own diagnostic lines go to standard output as it writes them,
with control characters shown escaped; the runner's lines begin with
"[host]".
)";

// Usage replaces every PROGRAM in this text with the program's name, so the word cannot stand here
// for anything else.
constexpr const char* kFooter =
    R"(Paths are taken relative to the directory the program is started in, also
with --workdir. No output (--events, --plugin-log, --csv, --picture,
--history) may name an input of the run or another output; --history may
name the --cache file.

Examples:
  PROGRAM --demo
  PROGRAM --config unit.json --unit 192.168.1.50:502 --rounds 10 --registers
  PROGRAM --config unit.json --workdir site --events events.jsonl \
      --history history.bin --cache history.bin
  PROGRAM --check --config unit.json --workdir site

)";

constexpr desk::ExitStatusMeanings kExitStatuses{
    "after a normal stop (also after SIGINT/SIGTERM)",
    "when the plug-in cannot be loaded or used, or when a call into it has not returned 5 s "
    "after a stop was asked for",
    "for a usage or configuration error",
    "A second SIGINT/SIGTERM ends the program at once, by that signal. With --check: 0 without "
    "findings, 1 with findings, 2 for a usage error or a file that cannot be read."};

// The two ways to start the program, instead of the library's one line,
// and the description after them.
class RunnerFormatter : public CLI::Formatter {
 public:
  // Empty because make_usage already appends the description; returning it here as well would
  // print it twice.
  std::string make_description(const CLI::App* /*app*/) const override { return {}; }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return "Usage: " + name + " --config FILE [OPTION]...\n       " + name +
           " --check --config FILE [--plugin PATH] [--workdir DIR]\n       " + name +
           " --demo [OPTION]...\n       " + name +
           " --rehearse HISTORY --config FILE [OPTION]...\n" + app->get_description();
  }
};

// As CLI11 wants it, an empty result accepts the value and other text is the error message. This
// keeps empty paths out of the options' fields, where the checks below read an empty string as
// "not given".
const CLI::Validator kNonEmpty(
    [](const std::string& text) {
      return text.empty() ? std::string("empty path") : std::string();
    },
    "");

// Only tests the text; ParseCommandLine parses it again for the value. Both go through
// ParseEndpoint, so whatever passes here also converts there.
const CLI::Validator kEndpoint(
    [](const std::string& text) {
      return ParseEndpoint(text) ? std::string()
                                 : "'" + text + "' is not HOST:PORT with a port from 1 to 65535";
    },
    "");

const CLI::Validator kServeAddress(
    [](const std::string& text) {
      return ParseServeAddress(text) ? std::string()
                                     : "'" + text +
                                           "' is not [ADDR:]PORT with one IPv4 address (not "
                                           "0.0.0.0) and a port from 0 to 65535";
    },
    "");

// What the runner loads and where from.
void DescribeInputs(CLI::App& app, runner::RunOptions& o, std::string& unit) {
  app.add_option("--config", o.config,
                 "device configuration: a JSON object for one device, or\n"
                 "{\"devices\": [ ... ]} for several")
      ->type_name("FILE")
      ->check(kNonEmpty);
  // Bound to the caller's string and not to o.unit, which holds a parsed endpoint and is filled
  // after the parse.
  app.add_option("--unit", unit,
                 "poll this field unit instead of the configured \"ip\" and\n"
                 "\"port\" (only with a single configured device)")
      ->type_name("HOST:PORT")
      ->check(kEndpoint);
  app.add_option("--plugin", o.plugin,
                 "plug-in file to load (default: the meltrix7c_1.so built\n"
                 "or installed with this program)")
      ->type_name("PATH")
      ->check(kNonEmpty);
  app.add_option("--workdir", o.workdir,
                 "working directory of the plug-in, where it looks for its\n"
                 "signal file under ./ini/ (default: the current one)")
      ->type_name("DIR")
      ->check(kNonEmpty);
}

// How often and how long it polls.
void DescribeSchedule(CLI::App& app, runner::RunOptions& o) {
  app.add_option("--rounds", o.rounds,
                 "N RefreshStatus calls per device, then stop (0: only\n"
                 "initialise and restore the cache); default: until stopped")
      ->type_name("N")
      ->transform(commandline::DecimalIn(0, 1000000000));
  // The upper bound of 3600000 ms is one hour.
  app.add_option("--interval", o.interval_ms,
                 "time between two calls for one device (default 1000)")
      ->type_name("MS")
      ->transform(commandline::DecimalIn(0, 3600000));
  // The help text and the accepted range take the limit from the same constant, so they cannot
  // drift apart.
  app.add_option("--jobs", o.jobs,
                 "poll up to N devices at once, each on its own thread (1\n"
                 "to " +
                     std::to_string(runner::kMaxJobs) + ", default " +
                     std::to_string(runner::kDefaultJobs) + ")")
      ->type_name("N")
      ->transform(commandline::DecimalIn(1, runner::kMaxJobs));
  app.add_option("--seconds", o.seconds, "stop after N seconds")
      ->type_name("N")
      ->transform(commandline::DecimalIn(1, 100000000));
}

// The files it writes and reads back, and what it prints.
void DescribeOutputs(CLI::App& app, runner::RunOptions& o, std::string& serve) {
  app.add_option("--events", o.events,
                 "write every host call of the plug-in to FILE, one JSON\n"
                 "object a line (the file is replaced)")
      ->type_name("FILE")
      ->check(kNonEmpty);
  app.add_option("--history", o.history,
                 "append every record the plug-in saves to FILE; a crash\n"
                 "loses at most the record being written")
      ->type_name("FILE")
      ->check(kNonEmpty);
  app.add_option("--cache", o.cache,
                 "hand each device the last complete record it saved in\n"
                 "FILE (a history file) through LoadFromCache before polling")
      ->type_name("FILE")
      ->check(kNonEmpty);
  app.add_option("--map", o.map,
                 "name the values of every published record with a\n"
                 "register map (examples/register-map.ini): a table per\n"
                 "record, and \"values\" in the events file's SendSP lines")
      ->type_name("FILE")
      ->check(kNonEmpty);
  app.add_flag("--registers", o.registers, "print the register values of every published record");
  app.add_option("--serve", serve,
                 "serve a live page of the devices at http://ADDR:PORT/\n"
                 "(ADDR 127.0.0.1 unless given; PORT 0: a free one): each\n"
                 "device's last round, values, alarms and last hour,\n"
                 "updated as rounds come; also in a rehearsal")
      ->type_name("[ADDR:]PORT")
      ->check(kServeAddress);
  app.add_flag("--quiet", o.quiet,
               "no line per device or published round, and the plug-in's\n"
               "own lines dropped (or in --plugin-log); the warnings, the\n"
               "alarms, why a round failed and the summary stay");
  app.add_option("--plugin-log", o.plugin_log,
                 "keep the plug-in's own lines in FILE instead of\n"
                 "standard output (a rehearsal and --quiet drop them)")
      ->type_name("FILE")
      ->check(kNonEmpty);
}

// Replaying a recorded day through the plug-in.
void DescribeRehearsal(CLI::App& app, rehearsal::RehearsalOptions& o) {
  constexpr const char* kGroup = "Rehearsal";
  app.add_option("--rehearse", o.rehearse,
                 "replay the records of HISTORY through the plug-in with\n"
                 "--config, as fast as the rounds go, and show what its\n"
                 "checks did at each record's time")
      ->type_name("HISTORY")
      ->check(kNonEmpty)
      ->group(kGroup);
  app.add_option("--device", o.device,
                 "the device of HISTORY to replay, as meltrix7c-history\n"
                 "names it (default: the only one)")
      ->type_name("KEY")
      ->group(kGroup);
  app.add_option("--csv", o.csv, "write the rehearsal's timeline to FILE as CSV")
      ->type_name("FILE")
      ->check(kNonEmpty)
      ->group(kGroup);
  app.add_option("--picture", o.picture,
                 "draw each signal's values, thresholds and alarm spans\n"
                 "into FILE, an SVG picture (needs gnuplot)")
      ->type_name("FILE")
      ->check(kNonEmpty)
      ->group(kGroup);
  app.add_flag("--over-modbus", o.over_modbus,
               "serve each record to the plug-in's poll round over\n"
               "Modbus TCP (the simulator in this process, one\n"
               "connection per record) instead of handing it to\n"
               "LoadFromCache: slower, and rehearses the poll path too")
      ->group(kGroup);
}

// Every option of the program, with its help, in the order the help lists
// them. Fills `o` when `app` parses.
void Describe(CLI::App& app, CommandLine& o, std::string& unit, std::string& serve) {
  app.description(kDescription);
  app.formatter(std::make_shared<RunnerFormatter>());
  // The width belongs to the formatter object, so it is set after RunnerFormatter has replaced the
  // default one; set before, it would be lost.
  app.get_formatter()->column_width(21);
  app.allow_extras();  // reported below, first one first
  // A flag takes no value, and of an option given twice the last one
  // counts.
  app.option_defaults()->disable_flag_override()->multi_option_policy(
      CLI::MultiOptionPolicy::TakeLast);
  // An option takes over the defaults above at the moment it is added, so these calls have to
  // follow them. Their order is also the order of the help.
  DescribeInputs(app, o.run, unit);
  DescribeSchedule(app, o.run);
  DescribeOutputs(app, o.run, serve);
  app.add_flag("--demo", o.demo,
               "start the field-unit simulator in this process on a\n"
               "free port of 127.0.0.1 and poll it with the shipped\n"
               "example configuration and signal file (" +
                   std::to_string(kDemoRounds) + " rounds at\n" + std::to_string(kDemoIntervalMs) +
                   " ms unless --rounds/--interval say otherwise)");
  DescribeRehearsal(app, o.rehearsal);
  app.add_flag("--check", o.check,
               "read the configuration, its signal files and register\n"
               "maps as the devices will, run Init and InitSetting, poll\n"
               "nothing, and print one FILE:LINE: warning: line for each\n"
               "setting the plug-in reads otherwise than likely meant\n"
               "(status 1 with findings, 0 without)");
  app.set_help_flag("-h,--help", "show this help");
  app.set_version_flag("--version", desk::VersionLine(runner::kOutput), "show the version");
}

// What is wrong with the options of a rehearsal, or with rehearsal options
// without one; empty when nothing is.
std::string RehearsalError(const CommandLine& command_line) {
  // Checks run from the broadest conflict to the missing file, and the first one that applies
  // gives the message. A line such as --csv t.csv without --rehearse ends at the second check; a
  // line with neither kind of option returns empty there too.
  const runner::RunOptions& o = command_line.run;
  const rehearsal::RehearsalOptions& r = command_line.rehearsal;
  // Has to be refused here: ParseCommandLine returns a rehearsal before it looks at --check, so
  // with both given the check would be dropped silently.
  if (!r.rehearse.empty() && command_line.check) {
    return "--check and --rehearse are two runs: give one";
  }
  if (r.rehearse.empty()) {
    const bool rehearsal_only =
        !r.device.empty() || !r.csv.empty() || !r.picture.empty() || r.over_modbus;
    return rehearsal_only ? "--device, --csv, --picture and --over-modbus go with --rehearse" : "";
  }
  // Options not tested here may accompany a rehearsal, among them --events, --map, --serve and
  // --plugin-log.
  if (command_line.demo || o.unit || !o.cache.empty() || !o.history.empty() || o.rounds ||
      o.seconds || o.registers) {
    return "--rehearse polls its own replay of the history, one round per record: it takes no "
           "--demo, --unit, --cache, --history, --rounds, --seconds or --registers";
  }
  // --demo has been refused above, so no built-in configuration can stand in for the file.
  if (o.config.empty()) return "--rehearse needs the device configuration: give --config FILE";
  return "";
}

// Whether any option of polling is given, which --check does not do.
bool PollOptionGiven(const CommandLine& command_line) {
  // Rehearsal options need no test here: RehearsalError runs first and refuses them, both together
  // with --rehearse and without it.
  const runner::RunOptions& o = command_line.run;
  return command_line.demo || o.unit || o.rounds || o.seconds || !o.events.empty() ||
         !o.history.empty() || !o.cache.empty() || !o.map.empty() || o.registers ||
         !o.plugin_log.empty() || command_line.serve;
}

}  // namespace

// Splits at the last colon: "unit:502" gives host "unit" and digits "502". The host is only
// required to be non-empty and free of colons; whether it names a reachable unit is not looked at.
std::optional<runner::Endpoint> ParseEndpoint(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  // A colon in first place means an empty host. ParseServeAddress accepts that form, because it
  // has a default address to fill in.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  runner::Endpoint endpoint;
  endpoint.host = text.substr(0, colon);
  // One colon only: an IPv6 address is not something the host layer takes.
  if (endpoint.host.find(':') != std::string::npos) return std::nullopt;
  const std::string digits = text.substr(colon + 1);
  unsigned port = 0;
  const char* const end = digits.data() + digits.size();
  // from_chars skips no spaces and takes no sign, and it stops at the first character that is not
  // a digit. Comparing ptr with end therefore refuses "502x", which would otherwise pass as 502. A
  // number too large for unsigned comes back as an error in ec, while 70000 converts and fails the
  // range test.
  const auto [ptr, ec] = std::from_chars(digits.data(), end, port);
  if (digits.empty() || ec != std::errc() || ptr != end || port < 1 || port > 65535) {
    return std::nullopt;
  }
  // The range test above makes this narrowing lossless.
  endpoint.port = static_cast<std::uint16_t>(port);
  return endpoint;
}

// The three forms differ in where the colon is: "8080" has none, so the whole text is the port;
// ":8080" has it in first place, so the default address applies; otherwise the text before the
// last colon is the address.
std::optional<runner::Endpoint> ParseServeAddress(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  runner::Endpoint endpoint;
  endpoint.host = colon == std::string::npos || colon == 0 ? "127.0.0.1" : text.substr(0, colon);
  // One address, the one a browser names in its Host: not "every address".
  in_addr address{};
  // inet_pton accepts nothing but a dotted IPv4 address here, so host names and IPv6 addresses
  // fail without a colon test like the one in ParseEndpoint. s_addr is in network byte order,
  // hence htonl on the constant.
  if (::inet_pton(AF_INET, endpoint.host.c_str(), &address) != 1 ||
      address.s_addr == htonl(INADDR_ANY)) {
    return std::nullopt;
  }
  const std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
  unsigned port = 0;
  const char* const end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, port);
  // No lower bound, unlike ParseEndpoint: port 0 is a valid request for a free port.
  if (digits.empty() || ec != std::errc() || ptr != end || port > 65535) return std::nullopt;
  endpoint.port = static_cast<std::uint16_t>(port);
  return endpoint;
}

std::string Usage(const std::string& program) {
  CLI::App app({}, program);
  // Describe needs variables to bind the options to, but nothing is parsed into them here.
  CommandLine ignored;
  std::string unit;
  std::string serve;
  Describe(app, ignored, unit, serve);
  // The name is put into the footer before the exit statuses are appended, so their text is left
  // untouched. Only this app gets a footer; the one in ParseCommandLine hands its help request
  // over to Usage.
  app.footer(boost::algorithm::replace_all_copy(std::string(kFooter), "PROGRAM", program) +
             desk::ExitStatusParagraph(kExitStatuses));
  return app.help();
}

// The app keeps references to o, unit and serve, so all three have to stay alive and in place
// until parsing is done. After that the order matters: answers first, then unknown arguments, then
// the rules across options.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine o;
  CLI::App app;
  std::string unit;
  std::string serve;
  Describe(app, o, unit, serve);
  if (std::optional<std::string> answer =
          commandline::AnswerOrParse(app, args, [] { return Usage(runner::kProgramName); })) {
    // A fresh structure, so options read before the help request do not travel along. Returning
    // before the checks below lets --help work without --config.
    CommandLine answered;
    answered.answer = std::move(answer);
    return answered;
  }
  // Comes before the checks for missing options, so a mistyped --confg is reported as unknown and
  // not as a missing configuration. Only the first leftover is named.
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
    const std::string& first = extras.front();
    // rfind with position 0 can match only at the start, so it tests for a leading dash.
    throw desk::Failure::Usage(first.rfind('-', 0) == 0 ? "unknown option " + first
                                                        : "unexpected argument '" + first + "'");
  }
  // The validators refuse empty text, so an empty string means the option was not given, and the
  // conversion succeeds for any other.
  if (!unit.empty()) o.run.unit = ParseEndpoint(unit);
  if (!serve.empty()) o.serve = ParseServeAddress(serve);

  if (const std::string error = RehearsalError(o); !error.empty()) {
    throw desk::Failure::Usage(error);
  }
  if (!o.rehearsal.rehearse.empty()) return o;  // checked in full above
  if (o.check) {
    if (PollOptionGiven(o)) {
      throw desk::Failure::Usage(
          "--check polls nothing: it takes --config, --plugin and --workdir only");
    }
    if (o.run.config.empty()) throw desk::Failure::Usage("--check needs --config FILE");
    return o;
  }
  if (o.demo) {
    if (o.run.unit) {
      throw desk::Failure::Usage("--demo polls its own simulator; it takes no --unit");
    }
    // Either limit ends the run, so the default applies only when both are missing: --demo alone
    // stops after 5 rounds, while --demo --seconds 10 gets no round limit.
    if (!o.run.rounds && !o.run.seconds) o.run.rounds = kDemoRounds;
    // The field has a value even when the option is absent, so only the count tells the two apart.
    // An explicit --interval 1000 stays 1000 and is not replaced by 500.
    if (app.count("--interval") == 0) o.run.interval_ms = kDemoIntervalMs;
  } else if (o.run.config.empty()) {
    throw desk::Failure::Usage("no device configuration: give --config FILE (or --demo)");
  }
  return o;
}

}  // namespace hostrunner
