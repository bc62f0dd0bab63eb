// meltrix7c-fieldsim: the field-unit simulator as a program. See --help.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/fieldsim/command_line.h"
#include "tools/fieldsim/fault_policy.h"
#include "tools/fieldsim/field_unit_server.h"
#include "tools/fieldsim/output_line.h"

namespace {

constexpr const char* kProgram = "meltrix7c-fieldsim";

// Waits for SIGINT or SIGTERM (blocked in every thread), or `seconds` if >= 0.
void WaitForStop(const sigset_t& signals, int seconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  for (;;) {
    timespec left{};
    timespec* timeout = nullptr;
    if (seconds >= 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      long long ns = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                     (deadline.tv_nsec - now.tv_nsec);
      if (ns <= 0) return;
      left.tv_sec = static_cast<time_t>(ns / 1000000000LL);
      left.tv_nsec = static_cast<long>(ns % 1000000000LL);
      timeout = &left;
    }
    const int signal_number = sigtimedwait(&signals, nullptr, timeout);
    if (signal_number > 0) return;
    if (errno == EAGAIN) return;  // time is up
    // EINTR: another signal; wait on.
  }
}

// Each connection takes a descriptor, and many systems start a process with
// a soft limit of 1024: take what the hard limit allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// "stopped after R requests on C connections", and with a fault share ",
// D of them drawn for faults" (which a soak compares with its failed rounds).
std::string StopLine(const fieldsim::FieldUnitServer& server) {
  const int connections = server.ConnectionsAccepted();
  std::string line = "stopped after " + std::to_string(server.RequestCount()) + " requests on " +
                     std::to_string(connections) + " connections";
  const fieldsim::Faults faults = server.faults();
  if (faults.fault_share_percent < 100) {
    int drawn = 0;
    for (int c = 1; c <= connections; ++c) drawn += fieldsim::DrawnForFaults(faults, c) ? 1 : 0;
    line += ", " + std::to_string(drawn) + " of them drawn for faults";
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const fieldsim::CommandLineResult parsed = fieldsim::ParseCommandLine(args);
  if (!parsed.ok) {
    fieldsim::WriteLine(std::cerr, std::string(kProgram) + ": " + parsed.error + "\nTry '" +
                                       kProgram + " --help'.");
    return 2;
  }
  const fieldsim::CommandLine& cl = parsed.command_line;
  if (cl.help) {
    std::cout << fieldsim::Usage(kProgram) << std::flush;
    return 0;
  }
  if (!cl.version.empty()) {
    std::cout << cl.version << '\n' << std::flush;
    return 0;
  }

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigtimedwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  try {
    fieldsim::Options options = cl.server;
    options.log_requests = false;  // a program may serve for days: count, do not keep
    fieldsim::FieldUnitServer server(options);
    fieldsim::WriteLine(std::cout, "listening on " + fieldsim::Describe(cl, server.port()));
    WaitForStop(signals, cl.seconds);
    server.Stop();
    fieldsim::WriteLine(std::cerr, std::string(kProgram) + ": " + StopLine(server));
  } catch (const std::exception& e) {
    fieldsim::WriteLine(std::cerr, std::string(kProgram) + ": " + e.what());
    return 1;
  }
  return 0;
}
