/*
 * Checks the command line at two levels. The first tests call ParseCommandLine in this process and
 * look at the options it returns, the text Describe makes of them, or the failure it raises. The
 * later ones start the built program as a child process, take its port from the listening line,
 * talk to it over Modbus TCP or a raw socket, and check how it ends. Those that need a connection
 * must read that line first, since they ask for port 0 and learn the real port only there.
 */
#include "tools/fieldsim/command_line.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/field-unit-server/modbus_client.h"
#include "tests/field-unit-server/raw_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"

namespace fieldsim {
namespace {

TEST(ParseCommandLine, Defaults) {
  const CommandLine cl = ParseCommandLine({});
  EXPECT_EQ(cl.server.port, 1502);
  EXPECT_EQ(cl.server.bind, "127.0.0.1");
  EXPECT_EQ(cl.server.unit_id, -1);
  EXPECT_TRUE(cl.server.changing);
  EXPECT_TRUE(cl.server.initial.empty());  // the pattern
  EXPECT_EQ(cl.server.register_count, fieldunitserver::kRegisterCount);
  EXPECT_EQ(cl.seconds, -1);
  EXPECT_EQ(cl.server.idle_limit, std::chrono::seconds(60));
  // The register count and the port are arguments of their own, not taken from `cl`. A count of
  // 182 is shown as the range 0..181, and the empty `initial` as "pattern".
  EXPECT_EQ(Describe(cl, fieldunitserver::kRegisterCount, 1502),
            "127.0.0.1:1502 unit-id any registers 0..181 pattern changing");
}

TEST(ParseCommandLine, Options) {
  // Both spellings, "--name value" and "--name=value", are mixed in one call, so each must leave
  // the arguments after it in step.
  const CommandLine cl = ParseCommandLine({"--port",
                                           "0",
                                           "--bind=127.1.2.3",
                                           "--unit-id",
                                           "17",
                                           "--static",
                                           "--seconds",
                                           "3",
                                           "--refuse",
                                           "--close-at",
                                           "4",
                                           "--exception-at=5",
                                           "--exception-code",
                                           "6",
                                           "--exception-address",
                                           "100",
                                           "--delay-ms",
                                           "250",
                                           "--silent-at",
                                           "7",
                                           "--pattern",
                                           "--max-connections",
                                           "3",
                                           "--dribble-ms=400",
                                           "--dribble-at",
                                           "2",
                                           "--fault-share=37",
                                           "--fault-seed",
                                           "4294967295",
                                           "--idle-seconds",
                                           "5"});
  const fieldunitserver::Faults& f = cl.server.faults;
  EXPECT_EQ(cl.server.port, 0);
  EXPECT_EQ(cl.server.bind, "127.1.2.3");
  EXPECT_EQ(cl.server.unit_id, 17);
  EXPECT_FALSE(cl.server.changing);
  EXPECT_EQ(cl.seconds, 3);
  EXPECT_EQ(cl.server.max_connections, 3);
  EXPECT_EQ(cl.server.idle_limit, std::chrono::seconds(5));
  EXPECT_TRUE(f.refuse_connections);
  EXPECT_EQ(f.close_at_request, 4);
  EXPECT_EQ(f.exception_at_request, 5);
  EXPECT_EQ(f.exception_code, 6);
  EXPECT_EQ(f.exception_address, 100);
  EXPECT_EQ(f.delay_ms, 250);
  EXPECT_EQ(f.silent_at_request, 7);
  EXPECT_EQ(f.dribble_gap_ms, 400);
  EXPECT_EQ(f.dribble_at_request, 2);
  EXPECT_EQ(f.fault_share_percent, 37);
  // The largest 32-bit unsigned value, 2^32 - 1. A signed 32-bit field could not hold it.
  EXPECT_EQ(f.fault_seed, 4294967295u);
  // The port shown is the 4242 passed in, not the 0 that was parsed. The given exception code 6
  // goes with exception-at only, while exception-address is shown with code 2. The run time, the
  // connection limit and the idle limit do not appear in the text.
  EXPECT_EQ(Describe(cl, fieldunitserver::kRegisterCount, 4242),
            "127.1.2.3:4242 unit-id 17 registers 0..181 pattern static faults "
            "refuse,close-at=4,silent-at=7,exception-at=5:6,exception-address=100:2,"
            "delay-ms=250,dribble-ms=400@2,fault-share=37%:4294967295");
  // The same address without --allow-remote is a usage error, as the table in the next test shows.
  EXPECT_EQ(ParseCommandLine({"--bind", "0.0.0.0", "--allow-remote"}).server.bind, "0.0.0.0");
  EXPECT_EQ(ParseCommandLine({"--bind", "localhost"}).server.bind, "localhost");
  // --help wins over the unknown option after it, which would be a usage error by itself.
  EXPECT_EQ(ParseCommandLine({"--help", "--bogus"}).answer, Usage("meltrix7c-fieldsim"));
  EXPECT_EQ(ParseCommandLine({"-h"}).answer, Usage("meltrix7c-fieldsim"));
  EXPECT_EQ(ParseCommandLine({"--version"}).answer, "meltrix7c-fieldsim " MELTRIX_VERSION);
  EXPECT_EQ(ParseCommandLine({"--port=010"}).server.port, 10);  // decimal, not octal
}

// Each error names what was wrong: the option and the value it got.
TEST(ParseCommandLine, UsageErrors) {
  // The parts of `error` are searched for one by one, so their order and the words between them
  // are free. The numeric rows mostly sit just outside a range, such as 65536 for a port or 0 for
  // a request number. Others are refused for their form: a sign, a hex prefix, a value given to a
  // flag, or options that conflict or need each other.
  const struct {
    std::vector<std::string> args;
    std::vector<const char*> error;  // each appears in the message
  } cases[] = {
      {{"--bind", "10.1.2.3"}, {"--bind 10.1.2.3 is outside 127.0.0.0/8"}},
      {{"--bind", "0.0.0.0"}, {"give --allow-remote"}},
      {{"--bind", "example.org"}, {"not an IPv4 address"}},
      {{"--port", "65536"}, {"--port", "'65536' is not an integer in 0..65535"}},
      {{"--port=12a"}, {"--port", "'12a'"}},
      {{"--port", "0x10"}, {"--port", "'0x10'"}},
      {{"--port", "+5"}, {"--port", "'+5'"}},
      {{"--port"}, {"--port", "missing"}},
      {{"--unit-id", "256"}, {"--unit-id", "'256'"}},
      {{"--close-at", "0"}, {"--close-at", "'0'"}},
      {{"--max-connections", "100001"}, {"--max-connections", "'100001'"}},
      {{"--idle-seconds", "0"}, {"--idle-seconds", "'0'"}},
      {{"--idle-seconds", "86401"}, {"--idle-seconds", "'86401'"}},
      {{"--static=1"}, {"static"}},
      {{"--bogus"}, {"--bogus"}},
      {{"1502"}, {"1502"}},
      {{"--dribble-at", "3"}, {"--dribble-at", "--dribble-ms"}},
      {{"--dribble-ms", "0"}, {"--dribble-ms", "'0'"}},
      {{"--fault-share", "101"}, {"--fault-share", "'101'"}},
      {{"--pattern", "--registers", "x"}, {"--pattern", "--registers"}},
      {{"--registers", "/nonexistent/regs"}, {"--registers: /nonexistent/regs: cannot open"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::optional<desk::Failure> failure =
        testsupport::FailureOf([&c] { ParseCommandLine(c.args); });
    ASSERT_TRUE(failure);
    // The same status 2 is what the whole program exits with in the ExitStatus test below.
    EXPECT_EQ(failure->Status(), 2);
    EXPECT_TRUE(failure->ShowsUsageHint());
    const std::string error = failure->what();
    for (const char* part : c.error) EXPECT_NE(error.find(part), std::string::npos) << error;
  }
}

TEST(IsLoopbackAddress, Table) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},  {"127.255.255.254", true}, {"localhost", true}, {"126.0.0.1", false},
      {"128.0.0.1", false}, {"0.0.0.0", false},        {"::1", false},      {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
}

// The program itself, started as another process: standard output in a pipe,
// standard error dropped.
class Program {
 public:
  explicit Program(std::vector<std::string> args)
      : process_(WithPath(std::move(args)), std::filesystem::path(), "/dev/null") {}

  // The next line on standard output, or "" after 10 s or at its end.
  std::string Line() { return process_.ReadLine(std::chrono::seconds(10)).value_or(""); }
  void Signal(int sig) { process_.Signal(sig); }
  // The exit status (-signal when a signal ended it), or nothing after 30 s.
  std::optional<int> Wait() { return process_.Wait(std::chrono::seconds(30)); }

 private:
  // Puts the program's path first, as argv[0], and moves the arguments in behind it. It is static
  // because it runs while process_ is still being constructed.
  static std::vector<std::string> WithPath(std::vector<std::string> args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.emplace_back(FIELDSIM_CLI_PATH);
    for (std::string& arg : args) argv.push_back(std::move(arg));
    return argv;
  }
  testsupport::ChildProcess process_;
};

// The port of "listening on 127.0.0.1:PORT unit-id ...", or 0.
std::uint16_t PortOf(const std::string& line) {
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) return 0;
  const std::size_t end = line.find(" unit-id ", prefix.size());
  // One to five characters only: std::stoi throws when it finds no digits, and five digits cannot
  // overflow an int.
  if (end == std::string::npos || end == prefix.size() || end - prefix.size() > 5) return 0;
  const std::string digits = line.substr(prefix.size(), end - prefix.size());
  // std::stoi would accept a leading sign or space and stop quietly at a trailing letter, so all
  // characters must be digits before it is called.
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int port = std::stoi(digits);
  // Five digits reach 99999, so the range still has to be checked before the cast, which would
  // otherwise wrap.
  return port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

// As many registers as the file holds, from one to every Modbus address;
// the listening line says how many, and a read past the last is refused.
TEST(Program, ServesTheRegistersOfARegisterFileUntilSigterm) {
  for (const int count : {fieldunitserver::kRegisterCount, 40, 1, 65536}) {
    SCOPED_TRACE(count);
    const testsupport::TempDir dir;
    std::ostringstream registers;
    // Register n holds 0x1000 + n, cut to 16 bits so that every value is valid in the file. With
    // 65536 registers the sum passes 0xFFFF from n = 61440 on, and the last register, 65535, holds
    // 0x0FFF.
    for (int n = 0; n < count; ++n)
      registers << "0x" << std::hex << ((0x1000 + n) & 0xFFFF) << ",\n";
    const std::string path = dir.Write("registers.txt", registers.str()).string();
    // Port 0 lets the system pick a free port, so the test cannot collide with another server.
    Program program({"--port", "0", "--static", "--unit-id", "3", "--registers", path});
    const std::string line = program.Line();
    const std::uint16_t port = PortOf(line);
    ASSERT_NE(port, 0) << line;
    EXPECT_NE(line.find("unit-id 3 registers 0.." + std::to_string(count - 1) + " from " + path +
                        " static"),
              std::string::npos)
        << line;
    {
      // The client has a scope of its own, which ends before SIGTERM is sent. Its last argument is
      // the same number as the --unit-id given above.
      fieldunitserver_test::ModbusClient client(port, std::chrono::milliseconds(1000), 3);
      ASSERT_EQ(client.Connect(), 0);
      // Reads the last twelve registers, or all of them when there are fewer: 40 registers give a
      // start of 28, and a single register gives 0 instead of -11.
      const int first = std::max(0, count - 12);
      const fieldunitserver_test::ReadResult r = client.Read(first, count - first);
      ASSERT_EQ(r.rc, count - first);
      EXPECT_EQ(r.values.back(), (0x1000 + count - 1) & 0xFFFF);
      // The start is valid and only the second register lies past the end. With 65536 registers
      // that would be address 65536, which does not fit in 16 bits and must be refused, not
      // wrapped round to register 0.
      const fieldunitserver_test::ReadResult past = client.Read(count - 1, 2);
      EXPECT_EQ(past.error, EMBXILADD);
    }
    program.Signal(SIGTERM);
    // 0 and not -SIGTERM: the program has to handle the signal and exit by itself.
    EXPECT_EQ(program.Wait(), std::optional<int>(0));
  }
}

TEST(Program, StopsByItselfAfterSeconds) {
  Program program({"--port", "0", "--seconds", "1"});
  // Waiting for the line keeps the start of the process out of the measured time. The program's
  // own second may already be running by then, so only an upper bound is checked.
  ASSERT_NE(PortOf(program.Line()), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(program.Wait(), std::optional<int>(0));
  // A bound on stopping, not a speed: generous for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST(Program, ClosesAConnectionThatStaysSilentForIdleSeconds) {
  Program program({"--port", "0", "--static", "--idle-seconds", "1"});
  const std::uint16_t port = PortOf(program.Line());
  ASSERT_NE(port, 0);
  // Taken before connecting, so the measured time covers the whole silence and the lower bound
  // below cannot fail because the clock started late.
  const auto t0 = std::chrono::steady_clock::now();
  fieldunitserver_test::RawConnection silent(port);
  ASSERT_TRUE(silent.connected());
  EXPECT_TRUE(silent.WaitClosed(std::chrono::seconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  // Only the connection was closed. The server must still be running here, and it ends with status
  // 0 on the signal.
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), std::optional<int>(0));
}

TEST(Program, ExitStatus) {
  const testsupport::TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang.
  // Wait() would then return nothing after 30 s, which does not equal the expected status.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"--help"}, 0},
               {{"--bogus"}, 2},
               {{"--bind", "192.0.2.1"}, 2},
               {{"--port", "-1"}, 2},
               {{"--port", "0", "--seconds", "0"}, 0},
               // No abort, no hang: a usage error.
               {{"--registers", "/dev/zero"}, 2},
               {{"--registers", fifo}, 2},
               {{"--registers", dir.path().string()}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Program program(c.args);
    EXPECT_EQ(program.Wait(), std::optional<int>(c.status));
  }
}

}  // namespace
}  // namespace fieldsim
