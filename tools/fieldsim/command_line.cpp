#include "tools/fieldsim/command_line.h"

#include <arpa/inet.h>

#include <charconv>
#include <functional>
#include <map>

#include "tools/fieldsim/register_file.h"

namespace fieldsim {

namespace {

bool ParseInt(const std::string& text, long min, long max, long* value) {
  long result = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, result);
  if (text.empty() || ec != std::errc() || ptr != end || result < min || result > max) {
    return false;
  }
  *value = result;
  return true;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  if (address == "localhost") return true;
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  return (ntohl(parsed.s_addr) >> 24) == 127;
}

std::string Usage(const std::string& program) {
  return "Usage: " + program + R"( [OPTION]...
Field-unit simulator: a Modbus TCP server with holding registers 0..181,
for tests and demos of the meltrix7c plug-in. It prints one line
"listening on ADDRESS:PORT unit-id ..." once it accepts connections.

  --port N               TCP port (default 1502; 0 = a free port, see the line)
  --bind ADDRESS         IPv4 address to listen on (default 127.0.0.1); only
                         127.0.0.0/8 unless --allow-remote is given
  --allow-remote         allow a --bind address outside 127.0.0.0/8
  --unit-id N            answer only unit id N (0..255); default: any
  --registers FILE       initial values: 182 numbers (decimal or 0x hex)
                         separated by white space or commas, '#' comments
  --pattern              initial values high byte n+1, low byte 0xA0^n (default)
  --static               registers do not change (default: registers 0, 1 and
                         181 count up once a second)
  --seconds N            stop after N seconds (default: run until SIGINT/SIGTERM)
  --max-connections N    connections served at once (default 32)
Faults (K counts the requests of each connection from 1):
  --refuse               refuse every connection (nobody listens on the port)
  --close-at K           close the connection instead of answering request K
  --silent-at K          never answer request K (the connection stays open)
  --exception-at K       answer request K with exception --exception-code
  --exception-code C     exception code for --exception-at (default 4)
  --exception-address A  answer every read covering register A with exception
                         --address-exception-code (default 2)
  --address-exception-code C
  --delay-ms MS          delay every answer by MS milliseconds
  --dribble-ms MS        send every answer one byte at a time, MS milliseconds
                         before each byte
  --dribble-at K         dribble only the answer to request K (needs --dribble-ms)
  --only-connection N    --close-at, --silent-at, --exception-at and the dribble
                         hit only the N-th connection (1-based; default: every
                         connection)
  --help                 show this help

Examples:
  )" + program +
         R"( --port 0 --static
  )" + program +
         R"( --port 1502 --unit-id 1 --registers values.txt
  )" + program +
         R"( --port 0 --close-at 3 --delay-ms 200 --seconds 30

Exit status: 0 after a normal stop, 1 if the server cannot start, 2 on a
usage error.
)";
}

CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLineResult result;
  CommandLine& cl = result.command_line;
  cl.server.port = kDefaultCliPort;
  cl.server.changing = true;
  bool allow_remote = false;
  bool pattern = false;

  // Options with a value, as integer ranges, each with where to store it.
  struct IntOption {
    long min;
    long max;
    std::function<void(long)> store;
  };
  Faults& f = cl.server.faults;
  const std::map<std::string, IntOption> int_options = {
      {"--port", {0, 65535, [&](long v) { cl.server.port = static_cast<std::uint16_t>(v); }}},
      {"--unit-id", {0, 255, [&](long v) { cl.server.unit_id = static_cast<int>(v); }}},
      {"--seconds", {0, 100000000, [&](long v) { cl.seconds = static_cast<int>(v); }}},
      {"--max-connections",
       {1, 1000, [&](long v) { cl.server.max_connections = static_cast<int>(v); }}},
      {"--close-at", {1, 1000000000, [&](long v) { f.close_at_request = static_cast<int>(v); }}},
      {"--silent-at", {1, 1000000000, [&](long v) { f.silent_at_request = static_cast<int>(v); }}},
      {"--exception-at",
       {1, 1000000000, [&](long v) { f.exception_at_request = static_cast<int>(v); }}},
      {"--exception-code", {1, 255, [&](long v) { f.exception_code = static_cast<int>(v); }}},
      {"--exception-address",
       {0, 65535, [&](long v) { f.exception_address = static_cast<int>(v); }}},
      {"--address-exception-code",
       {1, 255, [&](long v) { f.exception_code_at_address = static_cast<int>(v); }}},
      {"--delay-ms", {0, 600000, [&](long v) { f.delay_ms = static_cast<int>(v); }}},
      {"--dribble-ms", {1, 600000, [&](long v) { f.dribble_gap_ms = static_cast<int>(v); }}},
      {"--dribble-at",
       {1, 1000000000, [&](long v) { f.dribble_at_request = static_cast<int>(v); }}},
      {"--only-connection",
       {1, 1000000000, [&](long v) { f.only_connection = static_cast<int>(v); }}},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    const std::size_t eq = name.find('=');
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const auto int_option = int_options.find(name);
    const bool takes_value =
        int_option != int_options.end() || name == "--bind" || name == "--registers";
    if (takes_value && !has_value) {
      if (i + 1 == args.size()) {
        result.error = "option " + name + " needs a value";
        return result;
      }
      value = args[++i];
    } else if (!takes_value && has_value) {
      result.error = "option " + name + " takes no value";
      return result;
    }

    if (int_option != int_options.end()) {
      long number = 0;
      if (!ParseInt(value, int_option->second.min, int_option->second.max, &number)) {
        result.error = "option " + name + ": '" + value + "' is not an integer in " +
                       std::to_string(int_option->second.min) + ".." +
                       std::to_string(int_option->second.max);
        return result;
      }
      int_option->second.store(number);
    } else if (name == "--bind") {
      cl.server.bind = value;
    } else if (name == "--registers") {
      cl.registers_file = value;
    } else if (name == "--allow-remote") {
      allow_remote = true;
    } else if (name == "--pattern") {
      pattern = true;
    } else if (name == "--static") {
      cl.server.changing = false;
    } else if (name == "--refuse") {
      f.refuse_connections = true;
    } else if (name == "--help" || name == "-h") {
      cl.help = true;
      result.ok = true;
      return result;
    } else {
      result.error = "unknown option '" + name + "'";
      return result;
    }
  }

  in_addr parsed{};
  if (cl.server.bind != "localhost" && inet_pton(AF_INET, cl.server.bind.c_str(), &parsed) != 1) {
    result.error = "--bind " + cl.server.bind + ": not an IPv4 address";
    return result;
  }
  if (!allow_remote && !IsLoopbackAddress(cl.server.bind)) {
    result.error = "--bind " + cl.server.bind +
                   " is outside 127.0.0.0/8; this simulator is a test tool, give "
                   "--allow-remote to listen there anyway";
    return result;
  }
  if (f.dribble_at_request != 0 && f.dribble_gap_ms == 0) {
    result.error = "--dribble-at needs --dribble-ms";
    return result;
  }
  if (pattern && !cl.registers_file.empty()) {
    result.error = "--pattern and --registers exclude each other";
    return result;
  }
  if (!cl.registers_file.empty()) {
    const RegisterFileResult file = ParseRegisterFile(cl.registers_file);
    if (!file.ok) {
      result.error = "--registers: " + file.error;
      return result;
    }
    cl.server.initial = file.values;
  }
  result.ok = true;
  return result;
}

std::string Describe(const CommandLine& cl, std::uint16_t port) {
  const Options& o = cl.server;
  const Faults& f = o.faults;
  std::string line = o.bind + ":" + std::to_string(port) + " unit-id " +
                     (o.unit_id < 0 ? std::string("any") : std::to_string(o.unit_id)) +
                     " registers " + (cl.registers_file.empty() ? "pattern" : cl.registers_file) +
                     (o.changing ? " changing" : " static");
  std::string faults;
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
  if (f.dribble_gap_ms != 0) {
    add("dribble-ms=" + std::to_string(f.dribble_gap_ms) +
        (f.dribble_at_request != 0 ? "@" + std::to_string(f.dribble_at_request) : ""));
  }
  if (f.only_connection != 0) add("only-connection=" + std::to_string(f.only_connection));
  if (!faults.empty()) line += " faults " + faults;
  return line;
}

}  // namespace fieldsim
