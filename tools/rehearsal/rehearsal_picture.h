#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/rehearsal/rehearsal_timeline.h"
#include "tools/rehearsal/threshold_settings.h"

namespace runner {

// One panel of the picture: a signal's values over the recorded time, its
// thresholds with their hysteresis bands, and its alarm spans.
struct PicturePanel {
  std::string signal;
  std::vector<std::pair<StampSeconds, double>> values;
  std::vector<ThresholdLimit> limits;
  std::vector<std::pair<StampSeconds, StampSeconds>> spans;
};

// A panel per signal that had a value in the rehearsal, in name order. The
// values are thinned to the lowest and the highest of each of `columns`
// equal slices of the recorded time, so that a day draws as fast as an hour
// and no peak is lost.
std::vector<PicturePanel> PicturePanels(
    const RehearsalTimeline& timeline,
    const std::map<std::string, std::vector<ThresholdLimit>>& limits, int columns = 800);

// `text` as a gnuplot string that stands for exactly itself: in single
// quotes, quotes doubled, control characters replaced by '?'.
std::string GnuplotString(const std::string& text);

// The gnuplot script that draws the panels one above the other as SVG to
// standard output. The only text in it that is not ours goes through
// GnuplotString.
std::string GnuplotScript(const std::vector<PicturePanel>& panels, const std::string& title);

// Where gnuplot is on PATH; nothing when it is not.
std::optional<std::string> FindGnuplot();

// Runs `gnuplot` (no arguments, no shell) with the script on its standard
// input and its standard output into `svg_path`, through a file beside it
// that is renamed once gnuplot succeeded. False, with `error` set, when it
// did not: then no file is left.
bool DrawWithGnuplot(const std::string& gnuplot, const std::string& script,
                     const std::string& svg_path, std::string& error);

}  // namespace runner
