#pragma once

#include <optional>
#include <string>

#include "tools/desk/output_file.h"

namespace rehearsal {

// Where gnuplot is on PATH; nothing when it is not.
std::optional<std::string> FindGnuplot();

// Runs `gnuplot` (no arguments, no shell) with the script on its standard
// input and its standard output into `svg` (a file beside its name, opened
// before the replay so that a bad directory is found then), and puts the
// picture under its name once gnuplot succeeded. gnuplot runs in a process
// group of its own, so a Ctrl-C at the terminal, which stopped the replay,
// does not end it halfway through the picture. Its messages (warnings
// among them) are kept and shown on standard error only when it failed.
// Throws desk::Failure
// (status 1) when it did not draw: then no picture is left and an earlier
// one stays.
void DrawWithGnuplot(const std::string& gnuplot, const std::string& script, desk::OutputFile& svg);

}  // namespace rehearsal
