#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/rehearsal/rehearsal_timeline.h"
#include "tools/rehearsal/threshold_settings.h"
#include "values/register_map.h"

namespace rehearsal {

// One panel of the picture: a signal's values over the recorded time, its
// thresholds with their hysteresis bands, its alarm spans and its reports.
struct PicturePanel {
  std::string signal;
  std::vector<std::pair<StampSeconds, double>> values;
  std::vector<ThresholdLimit> limits;
  std::vector<std::pair<StampSeconds, StampSeconds>> spans;
  std::vector<std::pair<StampSeconds, double>> reports;  // the values reported, thinned
  std::string unit;         // of the signal's value in the register map, if any
  std::string description;  // the same
};

// A panel per signal that had a value in the rehearsal, in name order, with
// the values as the timeline thinned them (ThinnedSeries): a day draws as
// fast as an hour and no peak is lost.
// With `map` (the device's register map), a signal that names one of its
// values (in settings mode 1 too, whose signals are named by their keys),
// carries that value's unit and description.
std::vector<PicturePanel> PicturePanels(
    const RehearsalTimeline& timeline,
    const std::map<std::string, std::vector<ThresholdLimit>>& limits,
    const values::RegisterMap* map = nullptr);

// `text` as a gnuplot string that shows it as a terminal does (ShownText:
// control characters and bytes that are no UTF-8 as visible escapes), in
// valid XML once gnuplot has put it in the SVG: in double quotes with
// quotes and backslashes escaped; U+FFFE and U+FFFF as '?'; "]]>", which XML text
// may not hold and which gnuplot leaves as it is, kept apart by an
// invisible word joiner.
std::string GnuplotString(const std::string& text);

// The gnuplot script that draws the panels one above the other as SVG to
// standard output. The only text in it that is not ours goes through
// GnuplotString. A threshold that is infinite is drawn at the panel's top
// or bottom edge; one that is not a number never raises or clears, and is
// named in the key as not drawn. Values that are not finite are left out.
// A panel with a unit has it on its y axis, and its title says the value's
// description. Each key stands in one column right of its plot, the
// panels as high as the longest key needs. The time axis runs over `span`
// (the records' first and last time; by default the panels' values'), with
// ticks at whole steps that its labels leave room for: the date when the
// ticks are days apart or the records pass midnight, seconds when they are
// seconds apart. An alarm span is drawn at least a pixel wide; a panel
// whose values and thresholds are one value gets a range around it.
std::string GnuplotScript(const std::vector<PicturePanel>& panels, const std::string& title,
                          std::optional<std::pair<StampSeconds, StampSeconds>> span = std::nullopt);

}  // namespace rehearsal
