#pragma once

#include <string>

#include "tools/desk/run_files.h"
#include "tools/runner/run_options.h"

namespace rehearsal {

// What a rehearsal takes beside the run's plug-in, configuration, working
// directory and outputs (runner::RunOptions). An empty path names no file.
struct RehearsalOptions {
  std::string rehearse;      // the history file replayed through the plug-in
  std::string device;        // the history's device to replay; empty: its only one
  std::string csv;           // the rehearsal's changes as CSV
  std::string picture;       // the rehearsal as an SVG picture
  bool over_modbus = false;  // rehearse through the poll path, not LoadFromCache
};

// The files of a rehearsal for the desk's rule (desk::RunFiles): the run's
// (runner::FilesOfRun) and the history it replays, its CSV and its picture.
desk::RunFiles FilesOfRehearsal(const runner::RunOptions& run, const RehearsalOptions& options);

}  // namespace rehearsal
