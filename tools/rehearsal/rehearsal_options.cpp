#include "tools/rehearsal/rehearsal_options.h"

#include "tools/runner/files_of_run.h"

namespace rehearsal {

desk::RunFiles FilesOfRehearsal(const runner::RunOptions& run, const RehearsalOptions& options) {
  // The working directory is the user's: a rehearsal takes no --demo.
  desk::RunFiles files = runner::FilesOfRun(run, false);
  files.Input("the history rehearsed", options.rehearse);
  files.Output("--csv", options.csv);
  files.Output("--picture", options.picture);
  return files;
}

}  // namespace rehearsal
