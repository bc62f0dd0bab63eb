// meltrix7c-fieldsim: the field-unit simulator as a program. See --help.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/desk/failure.h"
#include "tools/desk/program.h"
#include "tools/field-unit-server/fault_policy.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/field-unit-server/replay_source.h"
#include "tools/fieldsim/command_line.h"
#include "tools/fieldsim/output_line.h"
#include "tools/fieldsim/scenario_feed.h"
#include "tools/fieldsim/scenario_player.h"

namespace {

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

void PrintWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    fieldsim::kOutput.PrintWarning(std::cerr, warning);
  }
}

// Nothing to replay: a null source that serves the simulator's own
// registers. A replay that cannot start is a server that cannot start.
std::shared_ptr<fieldunitserver::ReplaySource> OpenReplay(const fieldsim::CommandLine& cl) {
  if (cl.replay.empty()) return std::shared_ptr<fieldunitserver::ReplaySource>(nullptr);
  std::vector<std::string> warnings;
  try {
    std::shared_ptr<fieldunitserver::ReplaySource> source = fieldunitserver::ReplaySource::Open(
        {cl.replay, cl.replay_device, cl.replay_loop}, warnings);
    PrintWarnings(warnings);
    return source;
  } catch (const desk::Failure& e) {
    PrintWarnings(warnings);
    throw desk::Failure(desk::kExitFailed, e.what());
  }
}

// Until a stop signal or the time limit, and, replaying once through, until
// the last frame's connection has closed.
void WaitForEnd(const sigset_t& signals, int seconds,
                const fieldunitserver::FieldUnitServer& server,
                const fieldunitserver::ReplaySource* replay) {
  if (replay == nullptr) {
    WaitForStop(signals, seconds);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The connection of the last frame is counted open before the replay
    // hands its frame out and says it has ended.
    if (replay->Exhausted() && server.ConnectionsOpen() == 0) return;
    if (seconds >= 0 && std::chrono::steady_clock::now() >= deadline) return;
    timespec step{0, 20 * 1000 * 1000};
    if (sigtimedwait(&signals, nullptr, &step) > 0) return;
  }
}

// Waits for SIGINT or SIGTERM until `until` (for ever without it); true when
// one came.
bool StopSignalBefore(const sigset_t& signals,
                      const std::optional<std::chrono::steady_clock::time_point>& until) {
  for (;;) {
    timespec left{};
    timespec* timeout = nullptr;
    if (until) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          *until - std::chrono::steady_clock::now())
                          .count();
      if (ns <= 0) return false;
      left.tv_sec = static_cast<time_t>(ns / 1000000000LL);
      left.tv_nsec = static_cast<long>(ns % 1000000000LL);
      timeout = &left;
    }
    if (sigtimedwait(&signals, nullptr, timeout) > 0) return true;
    if (errno == EAGAIN) return false;
  }
}

// Until a stop signal or the time limit, serving the scenario's steps as
// they fall due and saying each row as its time comes.
void PlayScenario(const sigset_t& signals, int seconds, fieldunitserver::FieldUnitServer& server,
                  const fieldsim::CommandLine& cl) {
  const fieldsim::Scenario& scenario = *cl.scenario;
  fieldsim::WriteLine(std::cout, "playing " + std::to_string(scenario.rows.size()) +
                                     (scenario.rows.size() == 1 ? " row" : " rows") + " of " +
                                     cl.scenario_file +
                                     (cl.replay_loop ? ", again and again" : ""));
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (seconds >= 0) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  fieldsim::ScenarioPlayer player(scenario, cl.replay_loop);
  fieldsim::ScenarioFeed feed(server, scenario, cl.server.faults);
  for (;;) {
    const fieldsim::ScenarioPlayer::Step step = player.Advance();
    feed.Apply(step);
    for (const std::size_t row : step.rows) {
      fieldsim::WriteLine(std::cout, fieldsim::RowLine(scenario, row));
    }
    std::optional<std::chrono::steady_clock::time_point> wake = step.next;
    if (deadline && (!wake || *deadline < *wake)) wake = deadline;
    if (StopSignalBefore(signals, wake)) return;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return;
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
std::string StopLine(const fieldunitserver::FieldUnitServer& server) {
  const int connections = server.ConnectionsAccepted();
  std::string line = "stopped after " + std::to_string(server.RequestCount()) + " requests on " +
                     std::to_string(connections) + " connections";
  const fieldunitserver::Faults faults = server.faults();
  if (faults.fault_share_percent < 100) {
    int drawn = 0;
    for (int c = 1; c <= connections; ++c)
      drawn += fieldunitserver::DrawnForFaults(faults, c) ? 1 : 0;
    line += ", " + std::to_string(drawn) + " of them drawn for faults";
  }
  return line;
}

// Serves until the end; throws when the server cannot start.
void Serve(const fieldsim::CommandLine& cl) {
  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigtimedwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  fieldunitserver::Options options = cl.server;
  options.log_requests = false;  // a program may serve for days: count, do not keep
  const std::shared_ptr<fieldunitserver::ReplaySource> replay = OpenReplay(cl);
  options.per_connection = replay;
  // A replay serves as many registers as its records hold.
  if (replay) options.register_count = replay->RegisterCount();
  fieldunitserver::FieldUnitServer server(options);
  fieldsim::WriteLine(
      std::cout, "listening on " + fieldsim::Describe(cl, options.register_count, server.port()));
  if (!cl.replay.empty()) {
    fieldsim::WriteLine(std::cout, "replaying " + std::to_string(replay->FrameCount()) +
                                       (replay->FrameCount() == 1 ? " record" : " records") +
                                       " of device " + replay->Device() + " from " + cl.replay +
                                       (cl.replay_loop ? ", again and again" : ""));
  }
  if (!cl.settings.empty()) {
    std::string settings;
    for (const std::string& setting : cl.settings) settings += " " + setting;
    fieldsim::WriteLine(std::cout, "serving by " + cl.map_file + ":" + settings);
  }
  if (cl.scenario) {
    PlayScenario(signals, cl.seconds, server, cl);
  } else {
    WaitForEnd(signals, cl.seconds, server, replay.get());
  }
  const std::string replay_error = replay ? replay->Error() : std::string();
  if (!replay_error.empty()) {
    fieldsim::kOutput.PrintMessage(std::cerr, replay_error);
  }
  server.Stop();
  fieldsim::kOutput.PrintMessage(std::cerr, StopLine(server));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The server's own checks and system calls that fail: it cannot start.
  return desk::RunProgram(fieldsim::kOutput, [&] {
    const fieldsim::CommandLine cl = fieldsim::ParseCommandLine(args);
    if (cl.answer) return desk::PrintAnswer(std::cout, *cl.answer);
    Serve(cl);
    return desk::kExitOk;
  });
}
