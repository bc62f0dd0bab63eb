/*
 * Turns the command line into an Options value and holds the help text that describes it.
 * ParseOptions walks the arguments once, looks each name up in a table of flags or a table of
 * options with values, and stops at the first error with a message in the result. Numbers and the
 * unit address go through ParseNumber and ParseEndpoint, which refuse bad text as a whole. Checks
 * that depend on several options, and the demo defaults, come after the walk, so the order of the
 * arguments does not matter to them.
 */
#include "tools/host-runner/options.h"

#include <charconv>
#include <functional>
#include <map>

namespace runner {

namespace {

// Accepts text only if all of it is one decimal number from min to max. from_chars skips no blanks
// and takes no plus sign, and it stops at the first foreign character, so "5x" fails because ptr
// is short of end. A number too large for long comes back as an error in ec. On failure out keeps
// its old value.
bool ParseNumber(const std::string& text, long min, long max, long& out) {
  long value = 0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return false;
  out = value;
  return true;
}

}  // namespace

// Splits at the last colon: "unit7:502" gives host "unit7" and port 502. A missing colon or an
// empty host such as ":502" is refused here, an empty port such as "unit7:" by ParseNumber.
std::optional<Endpoint> ParseEndpoint(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  Endpoint endpoint;
  endpoint.host = text.substr(0, colon);
  // One colon only: an IPv6 address is not something the host layer takes.
  if (endpoint.host.find(':') != std::string::npos) return std::nullopt;
  long port = 0;
  if (!ParseNumber(text.substr(colon + 1), 1, 65535, port)) return std::nullopt;
  // The cast loses nothing, since ParseNumber has held the port to 1 to 65535.
  endpoint.port = static_cast<std::uint16_t>(port);
  return endpoint;
}

// The raw strings keep their line breaks and indentation, so the text prints just as it is laid
// out here. Its limits and defaults are typed by hand: the demo's 5 rounds at 500 ms, for one, are
// not built from kDemoRounds and kDemoIntervalMs and have to be changed along with them.
std::string Usage(const std::string& program) {
  return "Usage: " + program + R"( --config FILE [OPTION]...
       )" +
         program + R"( --demo [OPTION]...
Loads the meltrix7c_1 plug-in as the host framework does and drives its
devices: Init, InitSetting, optionally LoadFromCache, then RefreshStatus at
an interval, and the device's destructor on exit (also after SIGINT/SIGTERM).
The plug-in's own diagnostic lines go to standard output unchanged; the
runner's lines begin with "[host]".

  --config FILE      device configuration: a JSON object for one device, or
                     {"devices": [ ... ]} for several
  --unit HOST:PORT   poll this field unit instead of the configured "ip" and
                     "port" (only with a single configured device)
  --plugin PATH      plug-in file to load (default: the meltrix7c_1.so built
                     or installed with this program)
  --workdir DIR      working directory of the plug-in, where it looks for its
                     signal file under ./ini/ (default: the current one)
  --rounds N         N RefreshStatus calls per device, then stop (0: only
                     initialise and restore the cache); default: until stopped
  --interval MS      time between two calls for one device (default 1000)
  --seconds N        stop after N seconds
  --events FILE      write every host call of the plug-in to FILE, one JSON
                     object a line (the file is replaced)
  --history FILE     append every record the plug-in saves to FILE; a crash
                     loses at most the record being written
  --cache FILE       hand each device the last complete record of FILE (a
                     history file) through LoadFromCache before polling
  --registers        print the 182 register values of every published record
  --quiet            no line per round, only the summary
  --demo             start the field-unit simulator in this process on a
                     free port of 127.0.0.1 and poll it with the shipped
                     example configuration and signal file (5 rounds at
                     500 ms unless --rounds/--interval say otherwise)
  --help             show this help
  --version          show the version

Paths are taken relative to the directory the program is started in, also
with --workdir.

Examples:
  )" + program +
         R"( --demo
  )" + program +
         R"( --config unit.json --unit 192.168.1.50:502 --rounds 10 --registers
  )" + program +
         R"( --config unit.json --workdir site --events events.jsonl \
      --history history.bin --cache history.bin

Exit status: 0 after a normal stop (also after SIGINT/SIGTERM), 1 when the
plug-in cannot be loaded or used, 2 for a usage or configuration error.
)";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  // The handlers and flag pointers below all write through this reference into the result that is
  // returned.
  Options& o = result.options;

  // Each handler stores its value and returns false to refuse it. The path options refuse only an
  // empty string; whether the file exists is not looked at here.
  const std::map<std::string, std::function<bool(const std::string&)>> valued = {
      {"--plugin", [&](const std::string& v) { return !(o.plugin = v).empty(); }},
      {"--config", [&](const std::string& v) { return !(o.config = v).empty(); }},
      {"--workdir", [&](const std::string& v) { return !(o.workdir = v).empty(); }},
      {"--events", [&](const std::string& v) { return !(o.events = v).empty(); }},
      {"--history", [&](const std::string& v) { return !(o.history = v).empty(); }},
      {"--cache", [&](const std::string& v) { return !(o.cache = v).empty(); }},
      {"--unit",
       [&](const std::string& v) {
         o.unit = ParseEndpoint(v);
         return o.unit.has_value();
       }},
      {"--rounds",
       [&](const std::string& v) {
         long n = 0;
         if (!ParseNumber(v, 0, 1000000000L, n)) return false;
         o.rounds = n;
         return true;
       }},
      {"--interval",
       [&](const std::string& v) {
         long n = 0;
         if (!ParseNumber(v, 0, 3600000L, n)) return false;
         o.interval_ms = static_cast<int>(n);
         return true;
       }},
      {"--seconds",
       [&](const std::string& v) {
         long n = 0;
         if (!ParseNumber(v, 1, 100000000L, n)) return false;
         o.seconds = n;
         return true;
       }},
  };
  // Completes the message "option X: 'V' is not ...". An option without an entry is reported as
  // not "a valid path", so a new option that is no path needs one. The ranges repeat the limits
  // given to ParseNumber above.
  const std::map<std::string, std::string> expected = {
      {"--unit", "HOST:PORT with a port from 1 to 65535"},
      {"--rounds", "a whole number from 0 to 1000000000"},
      {"--interval", "milliseconds from 0 to 3600000"},
      {"--seconds", "a whole number from 1 to 100000000"},
  };
  const std::map<std::string, bool*> flags = {
      {"--demo", &o.demo},   {"--registers", &o.registers},
      {"--quiet", &o.quiet}, {"--help", &o.help},
      {"-h", &o.help},       {"--version", &o.version},
  };

  // Remembers that the user chose the interval, because the number alone cannot tell: with --demo,
  // an explicit --interval 1000 has to stay 1000 and not give way to the demo's own.
  bool interval_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inline_value = false;
    const std::size_t eq = name.find('=');
    // Only names with two dashes are split, at the first equals sign, so "--config=a=b.json" gives
    // the value "a=b.json".
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      // The value has to be copied out before resize cuts it off the name.
      value = name.substr(eq + 1);
      name.resize(eq);
      inline_value = true;
    }

    if (const auto flag = flags.find(name); flag != flags.end()) {
      // Tests for the equals sign rather than for a value, so "--demo=" is refused too.
      if (inline_value) {
        result.error = "option " + name + " takes no value";
        return result;
      }
      *flag->second = true;
      continue;
    }
    const auto option = valued.find(name);
    if (option == valued.end()) {
      result.error =
          name.rfind('-', 0) == 0 ? "unknown option " + name : "unexpected argument '" + name + "'";
      return result;
    }
    if (!inline_value) {
      if (i + 1 == args.size()) {
        result.error = "option " + name + " needs a value";
        return result;
      }
      // The next argument is taken whatever it looks like: "--config --demo" names a file called
      // "--demo". Advancing i keeps the loop from reading the value again as an option.
      value = args[++i];
    }
    if (!option->second(value)) {
      const auto what = expected.find(name);
      result.error = "option " + name + ": '" + value + "' is not " +
                     (what != expected.end() ? what->second : std::string("a valid path"));
      return result;
    }
    interval_given = interval_given || name == "--interval";
  }

  // Help and version need no configuration, so they skip the checks below. The whole command line
  // has been parsed by now, so a bad option is still an error beside --help.
  if (o.help || o.version) {
    result.ok = true;
    return result;
  }
  if (o.demo) {
    if (o.unit) {
      result.error = "--demo polls its own simulator; it takes no --unit";
      return result;
    }
    // The default applies only when the user set no limit of their own; with --seconds alone the
    // run is not cut short by a round count.
    if (!o.rounds && !o.seconds) o.rounds = kDemoRounds;
    if (!interval_given) o.interval_ms = kDemoIntervalMs;
  } else if (o.config.empty()) {
    result.error = "no device configuration: give --config FILE (or --demo)";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace runner
