// meltrix7c-fieldsim: the field-unit simulator as a program. See --help.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/desk/failure.h"
#include "tools/desk/program.h"
#include "tools/field-unit-server/fault_policy.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/field-unit-server/replay_source.h"
#include "tools/fieldsim/command_line.h"
#include "tools/fieldsim/output_line.h"
#include "tools/fieldsim/scenario_feed.h"
#include "tools/fieldsim/scenario_player.h"
#include "tools/history-file/history_survey.h"

namespace {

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
    auto source = std::make_shared<fieldunitserver::ReplaySource>(
        historyfile::HistorySurvey::Open(cl.replay, cl.replay_device, warnings), cl.replay_loop);
    PrintWarnings(warnings);
    return source;
  } catch (const desk::Failure& e) {
    PrintWarnings(warnings);
    throw desk::Failure(desk::kExitFailed, e.what());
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

// The program's one event loop: the server, the stop signals, the time
// limit, the scenario's steps and the end of a replay once through.
class Run {
 public:
  Run(const fieldsim::CommandLine& cl, int seconds)
      : cl_(cl), signals_(io_, SIGINT, SIGTERM), deadline_(io_), step_(io_) {
    signals_.async_wait([this](const boost::system::error_code& error, int) {
      if (!error) End();
    });
    if (seconds >= 0) {
      deadline_.expires_after(std::chrono::seconds(seconds));
      deadline_.async_wait([this](const boost::system::error_code& error) {
        if (!error) End();
      });
    }
  }

  // Serves until the end; throws when the server cannot start.
  void Serve(const fieldunitserver::Options& options,
             const std::shared_ptr<fieldunitserver::ReplaySource>& replay) {
    replay_ = replay.get();
    fieldunitserver::Options served = options;
    // Replaying once through (and playing no scenario), the end comes with
    // the close of the last frame's connection, which is counted open before the replay hands
    // its frame out and says it has ended.
    if (replay_ != nullptr && !cl_.replay_loop && !cl_.scenario) {
      served.connection_closed = [this] { Closed(); };
    }
    server_.emplace(io_, served);
    Started(options.register_count);
    if (cl_.scenario) StartScenario();
    io_.run();  // until End() has closed all there is
    const std::string replay_error = replay ? replay->Error() : std::string();
    if (!replay_error.empty()) {
      fieldsim::kOutput.PrintMessage(std::cerr, replay_error);
    }
    fieldsim::kOutput.PrintMessage(std::cerr, StopLine(*server_));
  }

 private:
  void Started(int register_count) {
    fieldsim::WriteLine(std::cout,
                        "listening on " + fieldsim::Describe(cl_, register_count, server_->port()));
    if (replay_ != nullptr) {
      fieldsim::WriteLine(std::cout, "replaying " + std::to_string(replay_->FrameCount()) +
                                         (replay_->FrameCount() == 1 ? " record" : " records") +
                                         " of device " + replay_->Device() + " from " + cl_.replay +
                                         (cl_.replay_loop ? ", again and again" : ""));
    }
    if (!cl_.settings.empty()) {
      std::string settings;
      for (const std::string& setting : cl_.settings) settings += " " + setting;
      fieldsim::WriteLine(std::cout, "serving by " + cl_.map_file + ":" + settings);
    }
  }

  void Closed() {
    if (replay_->Exhausted() && server_->ConnectionsOpen() == 0) {
      boost::asio::post(io_, [this] { End(); });
    }
  }

  // Serves the scenario's steps as they fall due, saying each row as its
  // time comes.
  void StartScenario() {
    const fieldsim::Scenario& scenario = *cl_.scenario;
    fieldsim::WriteLine(std::cout, "playing " + std::to_string(scenario.rows.size()) +
                                       (scenario.rows.size() == 1 ? " row" : " rows") + " of " +
                                       cl_.scenario_file +
                                       (cl_.replay_loop ? ", again and again" : ""));
    player_.emplace(scenario, cl_.replay_loop);
    feed_.emplace(*server_, scenario, cl_.server.faults);
    Step();
  }

  void Step() {
    const fieldsim::ScenarioPlayer::Step step = player_->Advance();
    feed_->Apply(step);
    for (const std::size_t row : step.rows) {
      fieldsim::WriteLine(std::cout, fieldsim::RowLine(*cl_.scenario, row));
    }
    if (!step.next) return;  // over: it holds until the end
    step_.expires_at(*step.next);
    step_.async_wait([this](const boost::system::error_code& error) {
      if (!error && !ended_) Step();
    });
  }

  void End() {
    if (ended_) return;
    ended_ = true;
    boost::system::error_code ignored;
    signals_.cancel(ignored);
    deadline_.cancel();
    step_.cancel();
    server_->Stop();  // on the loop: closes all, the loop then runs out
  }

  const fieldsim::CommandLine& cl_;
  boost::asio::io_context io_{1};
  boost::asio::signal_set signals_;
  boost::asio::steady_timer deadline_;
  boost::asio::steady_timer step_;
  const fieldunitserver::ReplaySource* replay_ = nullptr;
  std::optional<fieldunitserver::FieldUnitServer> server_;
  std::optional<fieldsim::ScenarioPlayer> player_;
  std::optional<fieldsim::ScenarioFeed> feed_;
  bool ended_ = false;
};

// Serves until the end; throws when the server cannot start.
void Serve(const fieldsim::CommandLine& cl) {
  signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  Run run(cl, cl.seconds);  // a stop signal from now on ends it cleanly
  fieldunitserver::Options options = cl.server;
  options.log_requests = false;  // a program may serve for days: count, do not keep
  const std::shared_ptr<fieldunitserver::ReplaySource> replay = OpenReplay(cl);
  options.per_connection = replay;
  // A replay serves as many registers as its records hold.
  if (replay) options.register_count = replay->RegisterCount();
  run.Serve(options, replay);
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
