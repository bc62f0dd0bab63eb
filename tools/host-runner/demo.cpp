/*
 * Runs a field-unit simulator inside this process and, on request, lays out a temporary working
 * directory with the built-in signal file and register map. The Demo object owns both: they last
 * as long as it does, and its destructor stops the server before it deletes the directory.
 */
#include "tools/host-runner/demo.h"

#include <stdlib.h>

#include <exception>
#include <fstream>
#include <tuple>

#include "demo_examples.h"
#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"

namespace hostrunner {

std::unique_ptr<Demo> Demo::Start(bool make_workdir) {
  // Owned from the start, so a throw further down runs the destructor, which cleans up whatever
  // exists by then.
  std::unique_ptr<Demo> demo(new Demo());
  try {
    fieldunitserver::Options options;
    options.bind = "127.0.0.1";
    // The system picks a free port; Unit() reports it.
    options.port = 0;
    options.changing = true;  // successive records differ
    options.log_requests = false;
    demo->server_ = std::make_unique<fieldunitserver::FieldUnitServer>(options);
  } catch (const std::exception& e) {
    throw desk::Failure(desk::kExitFailed,
                        "the demo's field-unit simulator cannot start: " + std::string(e.what()));
  }
  if (!make_workdir) return demo;

  std::error_code ec;
  // mkdtemp overwrites the X's in place, so the string must be writable.
  std::string pattern =
      (std::filesystem::temp_directory_path(ec) / "meltrix7c-demo-XXXXXX").string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    throw desk::Failure(desk::kExitFailed,
                        "cannot make a temporary working directory for the demo");
  }
  // Set only once the directory exists, because the destructor removes what it names.
  demo->workdir_ = pattern;
  for (const auto& [name, text, what] :
       {std::make_tuple(kDemoSignalFileName, kDemoSignalFile, "signal file"),
        std::make_tuple(kDemoRegisterMapName, kDemoRegisterMap, "register map")}) {
    const std::filesystem::path file = demo->workdir_ / name;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Closing flushes, so a failed write shows in the test below.
    out.close();
    if (ec || !out) {
      throw desk::Failure(desk::kExitFailed, file.string() + ": cannot write the demo's " + what);
    }
  }
  return demo;
}

Demo::~Demo() {
  if (server_) server_->Stop();
  if (!workdir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(workdir_, ignored);
  }
}

runner::Endpoint Demo::Unit() const { return runner::Endpoint{"127.0.0.1", server_->port()}; }

std::string Demo::ConfigText() { return kDemoConfig; }
std::string Demo::ConfigName() { return std::string(kDemoConfigName) + " (built in)"; }

}  // namespace hostrunner
