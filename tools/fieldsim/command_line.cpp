/*
 * Turns the program's arguments into one settings object and describes such an object as a line of
 * text. A parser object binds each option to the field it fills. After parsing come the checks
 * that span several options, then the register file is read, and the unit values are applied last.
 * Bad combinations end as usage failures, and a parse that yields an answer text skips all of
 * these later steps.
 */
#include "tools/fieldsim/command_line.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>

#include "tools/command-line/answer_or_parse.h"
#include "tools/command-line/decimal_option.h"
#include "tools/desk/failure.h"
#include "tools/desk/program.h"
#include "tools/fieldsim/output_line.h"
#include "tools/fieldsim/register_file.h"
#include "tools/fieldsim/unit_values.h"

namespace fieldsim {

namespace {

// The command line's options, bound to where their values go.
class Parser {
 public:
  // The options are added in the body, not in the initialiser list, because they bind to cl_ and
  // the flags, which are declared after app_ and so are built after it.
  explicit Parser(const std::string& program) : app_(Description(), program) {
    app_.get_formatter()->column_width(25);
    app_.footer(Footer(program));
    AddServerOptions();
    AddRequestFaults();
    AddAnswerFaults();
    AddReplayOptions();
    AddUnitValueOptions();
    app_.set_help_flag("-h,--help", "show this help");
    app_.set_version_flag("--version", desk::VersionLine(kOutput), "show the version");
  }

  CLI::App& app() { return app_; }
  CommandLine& command_line() { return cl_; }
  bool allow_remote() const { return allow_remote_; }
  bool is_static() const { return static_; }
  // The option fills a plain int in seconds; the server's options take a duration, so
  // ParseCommandLine copies it over after the parse.
  std::chrono::seconds idle_limit() const { return std::chrono::seconds(idle_seconds_); }

 private:
  static constexpr const char* kFaults = "Faults (K counts the requests of each connection from 1)";

  void AddServerOptions() {
    CLI::App& a = app_;
    fieldunitserver::Options& o = cl_.server;
    // transform() works on the argument's text before CLI11 converts it to the field's type, so
    // the bounds are checked on what was typed and not on a value already narrowed to the field.
    a.add_option("--port", o.port, "TCP port (default 1502; 0 = a free port, see the line)")
        ->type_name("N")
        ->transform(commandline::DecimalIn(0, 65535));
    a.add_option("--bind", o.bind,
                 "IPv4 address to listen on (default 127.0.0.1); only 127.0.0.0/8 unless "
                 "--allow-remote is given")
        ->type_name("ADDRESS");
    // disable_flag_override() keeps the flag from taking a value, so --allow-remote=false is an
    // error and not another way to say no. The other flags here do the same.
    a.add_flag("--allow-remote", allow_remote_, "allow a --bind address outside 127.0.0.0/8")
        ->disable_flag_override();
    // A negative number cannot be given, because a unit_id below 0 is what Describe prints as
    // "any".
    a.add_option("--unit-id", o.unit_id, "answer only unit id N (0..255); default: any")
        ->type_name("N")
        ->transform(commandline::DecimalIn(0, 255));
    // The pointer is kept so that --pattern can exclude this option: a file and the pattern would
    // both decide the initial values.
    CLI::Option* registers =
        a.add_option("--registers", cl_.registers_file,
                     "serve the registers the file gives, 1 to 65536 numbers (decimal or 0x "
                     "hex) separated by white space or commas, '#' comments")
            ->type_name("FILE");
    a.add_flag("--pattern", pattern_, "initial values high byte n+1, low byte 0xA0^n (default)")
        ->disable_flag_override()
        ->excludes(registers);
    a.add_flag("--static", static_,
               "registers do not change (default: registers 0, 1 and the last, " + LastRegister() +
                   " unless --registers gives another count, count up once a second)")
        ->disable_flag_override();
    a.add_option("--seconds", cl_.seconds,
                 "stop after N seconds (default: run until SIGINT/SIGTERM)")
        ->type_name("N")
        ->transform(commandline::DecimalIn(0, 100000000));
    a.add_option("--max-connections", o.max_connections,
                 "connections served at once (default 1024, at most 100000; each takes a "
                 "descriptor)")
        ->type_name("N")
        ->transform(commandline::DecimalIn(1, 100000));
    a.add_option("--idle-seconds", idle_seconds_,
                 "close a connection on which no whole request arrives for N seconds (default " +
                     std::to_string(fieldunitserver::kDefaultIdleLimit.count()) +
                     ", at most 86400), so that silent or dripping clients cannot take every "
                     "connection")
        ->type_name("N")
        ->transform(commandline::DecimalIn(1, 86400));
  }

  void AddRequestFaults() {
    CLI::App& a = app_;
    fieldunitserver::Faults& f = cl_.server.faults;
    // `value` has to be a reference: the option keeps it and writes through it during the parse,
    // long after this lambda has returned. The lower bound of 1 leaves 0 free to mean that the
    // fault is off, which is how Describe reads these fields.
    const auto request_number = [&](const char* name, int& value, const char* help) {
      a.add_option(name, value, help)
          ->type_name("K")
          ->group(kFaults)
          ->transform(commandline::DecimalIn(1, 1000000000));
    };
    a.add_flag("--refuse", f.refuse_connections,
               "refuse every connection (nobody listens on the port)")
        ->disable_flag_override()
        ->group(kFaults);
    request_number("--close-at", f.close_at_request,
                   "close the connection instead of answering request K");
    request_number("--silent-at", f.silent_at_request,
                   "never answer request K (the connection stays open up to --idle-seconds)");
    request_number("--exception-at", f.exception_at_request,
                   "answer request K with exception --exception-code");
    a.add_option("--exception-code", f.exception_code,
                 "exception code for --exception-at (default 4)")
        ->type_name("C")
        ->group(kFaults)
        ->transform(commandline::DecimalIn(1, 255));
    // Register 0 is a real address here, so 0 cannot mean "off" as it does for the request
    // numbers; Describe takes a negative address as no fault.
    a.add_option("--exception-address", f.exception_address,
                 "answer every read covering register A with exception --address-exception-code "
                 "(default 2)")
        ->type_name("A")
        ->group(kFaults)
        ->transform(commandline::DecimalIn(0, 65535));
    a.add_option("--address-exception-code", f.exception_code_at_address,
                 "exception code for --exception-address")
        ->type_name("C")
        ->group(kFaults)
        ->transform(commandline::DecimalIn(1, 255));
  }

  // Faults in how an answer goes out, and which connections get faults.
  void AddAnswerFaults() {
    CLI::App& a = app_;
    fieldunitserver::Faults& f = cl_.server.faults;
    // Unlike the dribble below, 0 is accepted: it is the same as no delay, and Session::Handle
    // then replies at once without starting a timer.
    a.add_option("--delay-ms", f.delay_ms, "delay every answer by MS milliseconds")
        ->type_name("MS")
        ->group(kFaults)
        ->transform(commandline::DecimalIn(0, 600000));
    // The gap starts at 1 because 0 means no dribble: Session::Reply sends the answer whole unless
    // the gap is above 0.
    CLI::Option* dribble =
        a.add_option("--dribble-ms", f.dribble_gap_ms,
                     "send every answer one byte at a time, MS milliseconds before each byte")
            ->type_name("MS")
            ->group(kFaults)
            ->transform(commandline::DecimalIn(1, 600000));
    // Without a gap there is nothing to apply to request K, so needs() refuses this option when
    // --dribble-ms is absent.
    a.add_option("--dribble-at", f.dribble_at_request,
                 "dribble only the answer to request K (needs --dribble-ms)")
        ->type_name("K")
        ->group(kFaults)
        ->transform(commandline::DecimalIn(1, 1000000000))
        ->needs(dribble);
    a.add_option("--only-connection", f.only_connection,
                 "--close-at, --silent-at, --exception-at and the dribble hit only the N-th "
                 "connection (1-based; default: every connection)")
        ->type_name("N")
        ->group(kFaults)
        ->transform(commandline::DecimalIn(1, 1000000000));
    // Both ends are allowed: 0 spares every connection and 100 is the same as not giving the
    // option, so Describe mentions the share only below 100.
    a.add_option("--fault-share", f.fault_share_percent,
                 "only P % of the connections, drawn, get --close-at, --silent-at, "
                 "--exception-at (one of those given, also drawn) and the dribble (default 100)")
        ->type_name("P")
        ->group(kFaults)
        ->transform(commandline::DecimalIn(0, 100));
    // The upper bound is the largest unsigned 32-bit number, which a 32-bit int cannot hold.
    a.add_option("--fault-seed", f.fault_seed,
                 "seed of the --fault-share draw (default 0; the same seed draws the same "
                 "connections)")
        ->type_name("N")
        ->group(kFaults)
        ->transform(commandline::DecimalIn(0, 4294967295LL));
  }

  void AddReplayOptions() {
    static constexpr const char* kReplay = "Replay";
    CLI::App& a = app_;
    a.add_option("--replay", cl_.replay,
                 "serve a history file's records, one per connection, then end")
        ->type_name("HISTORY")
        ->group(kReplay);
    a.add_option("--device", cl_.replay_device,
                 "its device, as meltrix7c-history names it (default: the only one)")
        ->type_name("KEY")
        ->group(kReplay);
    // This flag is valid with either --replay or --scenario. needs() would demand every option
    // named to it, so ParseCommandLine checks the choice by hand.
    a.add_flag("--loop", cl_.replay_loop,
               "start again after the last record instead of ending (with --scenario: at "
               "the last row's time)")
        ->disable_flag_override()
        ->group(kReplay);
  }

  void AddUnitValueOptions() {
    static constexpr const char* kValues = "Values in the unit's units";
    CLI::App& a = app_;
    // Kept so that --set and --scenario can require it: both name values that only the map
    // defines. ParseCommandLine relies on this when it tests the map alone against --replay.
    CLI::Option* map =
        a.add_option("--map", cl_.map_file,
                     "the register map that --set and --scenario name values by (see "
                     "meltrix7c-host --map)")
            ->type_name("FILE")
            ->group(kValues);
    a.add_option("--set", cl_.settings,
                 "serve the map's value NAME as VALUE in its unit, encoded as the map says "
                 "(needs --map; give --set once per value); a value its type cannot hold is "
                 "refused")
        ->type_name("NAME=VALUE")
        ->group(kValues)
        ->needs(map);
    a.add_option("--scenario", cl_.scenario_file,
                 "play a CSV table of \"seconds,NAME,...\" rows in the units of the map (needs "
                 "--map): VALUE holds from its row, ~VALUE ramps to it, and a column \"fault\" "
                 "says ok, down or exception[:C] (see docs/running.md)")
        ->type_name("FILE.csv")
        ->group(kValues)
        ->needs(map);
  }

  // Static, as it is called to build app_, the first member, when the other members do not exist
  // yet.
  static std::string Description() {
    return "Field-unit simulator: a Modbus TCP server with holding registers 0.." + LastRegister() +
           "\n"
           "(or as many as --registers or --replay give), for tests and demos of the\n"
           "meltrix7c plug-in. It prints one line \"listening on ADDRESS:PORT unit-id\n"
           "... registers 0..N-1 ...\" once it accepts connections.";
  }

  // The last register when none is given: the shipped type's.
  static std::string LastRegister() { return std::to_string(fieldunitserver::kRegisterCount - 1); }

  static std::string Footer(const std::string& program) {
    return "Examples:\n"
           "  " +
           program + " --port 0 --static\n  " + program +
           " --port 1502 --unit-id 1 --registers values.txt\n  " + program +
           " --port 0 --close-at 3 --delay-ms 200 --seconds 30\n  " + program +
           " --map examples/register-map.ini --set battery_voltage=44.5\n  " + program +
           " --map examples/register-map.ini --scenario examples/scenario-mode5.csv\n\n" +
           desk::ExitStatusParagraph(
               {"after a normal stop", "if the server cannot start", "on a usage error"});
  }

  // The options in app_ refer to the fields below, so those fields must stay in place for as long
  // as app_ is used.
  CLI::App app_;
  CommandLine cl_;
  bool allow_remote_ = false;
  bool pattern_ = false;
  bool static_ = false;
  int idle_seconds_ = static_cast<int>(fieldunitserver::kDefaultIdleLimit.count());
};

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  if (address == "localhost") return true;
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  return (ntohl(parsed.s_addr) >> 24) == 127;
}

// Builds a parser of its own and parses nothing with it, so the text does not depend on a parse
// under way, and it lists the same options that ParseCommandLine accepts.
std::string Usage(const std::string& program) {
  Parser parser(program);
  return parser.app().help();
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  Parser parser(kOutput.Name());
  CommandLine& cl = parser.command_line();
  // Must come before the parse, which overwrites it when --port is given; set afterwards, it would
  // undo the user's choice.
  cl.server.port = kDefaultCliPort;
  if (std::optional<std::string> answer =
          commandline::AnswerOrParse(parser.app(), args, [] { return Usage(kOutput.Name()); })) {
    // A fresh object carries the answer alone, so options parsed before it are dropped and none of
    // the checks below can fail.
    CommandLine answered;
    answered.answer = std::move(answer);
    return answered;
  }
  // A replay serves recorded registers as they were: nothing counts up.
  cl.server.changing = !parser.is_static() && cl.replay.empty();
  // An empty string means that the option was not given; the checks below read the file names in
  // the same way.
  if (cl.replay.empty() && !cl.replay_device.empty()) {
    throw desk::Failure::Usage("--device goes with --replay");
  }
  if (cl.replay.empty() && cl.scenario_file.empty() && cl.replay_loop) {
    throw desk::Failure::Usage("--loop goes with --replay or --scenario");
  }
  if (!cl.replay.empty() && !cl.registers_file.empty()) {
    throw desk::Failure::Usage("--replay and --registers both give the registers; give one");
  }
  // Testing the map is enough to cover --set and --scenario too, since the parser accepts neither
  // without --map.
  if (!cl.replay.empty() && !cl.map_file.empty()) {
    throw desk::Failure::Usage(
        "--replay serves the recorded values as they were; --map, --set and --scenario go "
        "without it");
  }
  cl.server.idle_limit = parser.idle_limit();

  in_addr parsed{};
  if (cl.server.bind != "localhost" && inet_pton(AF_INET, cl.server.bind.c_str(), &parsed) != 1) {
    throw desk::Failure::Usage("--bind " + cl.server.bind + ": not an IPv4 address");
  }
  if (!parser.allow_remote() && !IsLoopbackAddress(cl.server.bind)) {
    throw desk::Failure::Usage("--bind " + cl.server.bind +
                               " is outside 127.0.0.0/8; this simulator is a test tool, give "
                               "--allow-remote to listen there anyway");
  }
  if (!cl.registers_file.empty()) {
    try {
      cl.server.initial = ParseRegisterFile(cl.registers_file);
    } catch (const desk::Failure& e) {
      // Rethrown as a usage failure with the option's name in front, so that the message shows
      // which argument led to it.
      throw desk::Failure::Usage(std::string("--registers: ") + e.what());
    }
    // The file alone sets the size: ten numbers make a server with registers 0..9, and none are
    // filled from the pattern.
    cl.server.register_count = static_cast<int>(cl.server.initial.size());
  }
  // Comes last, so that it gets the settings with the initial registers and their count already
  // taken from the file.
  ApplyUnitValues(cl);
  // cl refers into the local parser, so this returns a copy, made before the parser is destroyed.
  return cl;
}

std::string Describe(const CommandLine& cl, int register_count, std::uint16_t port) {
  const fieldunitserver::Options& o = cl.server;
  const fieldunitserver::Faults& f = o.faults;
  std::string line = o.bind + ":" + std::to_string(port) + " unit-id " +
                     (o.unit_id < 0 ? std::string("any") : std::to_string(o.unit_id)) +
                     " registers 0.." + std::to_string(register_count - 1) +
                     (!cl.replay.empty()          ? " replay"
                      : cl.registers_file.empty() ? " pattern"
                                                  : " from " + cl.registers_file) +
                     (o.changing ? " changing" : " static");
  std::string faults;
  // Puts a comma before each entry but the first, so --close-at 3 with --delay-ms 200 ends the
  // line in " faults close-at=3,delay-ms=200".
  const auto add = [&](const std::string& text) { faults += (faults.empty() ? "" : ",") + text; };
  if (f.refuse_connections) add("refuse");
  if (f.close_at_request != 0) add("close-at=" + std::to_string(f.close_at_request));
  if (f.silent_at_request != 0) add("silent-at=" + std::to_string(f.silent_at_request));
  if (f.exception_at_request != 0) {
    add("exception-at=" + std::to_string(f.exception_at_request) + ":" +
        std::to_string(f.exception_code));
  }
  if (f.exception_address >= 0) {
    add("exception-address=" + std::to_string(f.exception_address) + ":" +
        std::to_string(f.exception_code_at_address));
  }
  if (f.delay_ms != 0) add("delay-ms=" + std::to_string(f.delay_ms));
  // A gap of 50 ms reads "dribble-ms=50" when it applies to every answer and "dribble-ms=50@3"
  // when only the answer to request 3 is dribbled.
  if (f.dribble_gap_ms != 0) {
    add("dribble-ms=" + std::to_string(f.dribble_gap_ms) +
        (f.dribble_at_request != 0 ? "@" + std::to_string(f.dribble_at_request) : ""));
  }
  // The seed follows the share, because both are needed to draw the same connections again: 25
  // percent with seed 7 reads "fault-share=25%:7".
  if (f.fault_share_percent < 100) {
    add("fault-share=" + std::to_string(f.fault_share_percent) +
        "%:" + std::to_string(f.fault_seed));
  }
  if (f.only_connection != 0) add("only-connection=" + std::to_string(f.only_connection));
  if (!faults.empty()) line += " faults " + faults;
  return line;
}

}  // namespace fieldsim
