#pragma once

#include "tools/desk/run_files.h"
#include "tools/runner/run_options.h"

namespace runner {

// The files a run of the runner reads and writes, for the
// desk's rule (desk::RunFiles): what `options` name (absolute paths, the
// plug-in filled in) and what the configuration names for its devices:
// each device's register map ("appSetting"."register_map", from the working
// directory) and the signal files under the working directory's ./ini/ and
// ./ini/talvor/. A configuration that cannot be read names nothing here;
// reading it for the run says why. `own_workdir`: without --workdir the
// program makes the working directory itself (the demo's), which holds
// nothing of the user's.
desk::RunFiles FilesOfRun(const RunOptions& options, bool own_workdir);

}  // namespace runner
