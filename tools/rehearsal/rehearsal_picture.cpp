#include "tools/rehearsal/rehearsal_picture.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "tools/desk/number_text.h"
#include "tools/desk/terminal_text.h"

namespace rehearsal {

namespace {

constexpr const char* kValueColour = "#1f5fa8";
constexpr const char* kLimitColour = "#b00020";
constexpr const char* kBandColour = "#f6c36b";
constexpr const char* kSpanColour = "#f08080";
constexpr const char* kReportColour = "#2a9d3a";
constexpr int kPanelHeight = 260;  // at least: more when its key has more entries
// The picture across, in pixels: the y axis' labels, the plots, and the
// column of the keys right of the plots. The plots' width is fixed, so
// that a pixel's seconds are known; the keys' column grows with the
// longest entry, so no key spills over a plot.
constexpr int kLeftPixels = 80;
constexpr int kPlotPixels = 640;
constexpr int kKeyPixels = 280;
constexpr int kKeyGapPixels = 10;       // between a plot and its key
constexpr int kKeySamplePixels = 50;    // the entry's sample line and the gaps around it
constexpr int kCharPixels = 7;          // wide enough for a character of the font
constexpr int kKeyRowPixels = 16;       // a key entry's line at the font's size
constexpr int kPanelFramePixels = 105;  // a panel's title, tick labels and gaps around its plot

// The time axis of every panel.
struct TimeAxis {
  StampSeconds from = 0;  // the axis' range
  StampSeconds to = 0;
  StampSeconds tick_start = 0;
  StampSeconds tick_step = 1;
  std::string format;  // of the tick labels
};

// A panel's part of the script, and what its key needs.
struct PanelScript {
  std::string text;
  std::size_t key_entries = 0;
  std::size_t widest_title = 0;  // characters
};

// std::to_chars gives the shortest text that reads back as the same double, with a decimal point
// in any locale, as gnuplot's data needs; 32 characters hold the longest such text.
std::string Number(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

// Thresholds are float and land here, samples are double and take the overload above; "nan" stands
// in when desk::FloatText gives no text.
std::string Number(float value) {
  return desk::FloatText(static_cast<double>(value)).value_or("nan");
}

// Where a threshold stands on the y axis: a value ("first 2800"), an edge
// ("graph 1" for an infinity), or nowhere (not a number).
std::optional<std::string> YPosition(float value) {
  if (std::isnan(value)) return std::nullopt;
  if (std::isinf(value)) return std::string(value > 0 ? "graph 1" : "graph 0");
  return "first " + Number(value);
}

std::string LimitText(float value) {
  if (std::isnan(value)) return "not a number: never drawn";
  if (std::isinf(value)) return std::string(value > 0 ? "+inf (top edge)" : "-inf (bottom edge)");
  return Number(value);
}

// The band between a threshold's raise and clear, behind the values.
void Band(std::string& script, const ThresholdLimit& limit, int& object) {
  std::optional<std::string> from = YPosition(limit.value);
  std::optional<std::string> to = YPosition(limit.recover);
  if (!from || !to) return;
  // The tag is taken only once the band is sure to be drawn, so that the numbers 1 to `object` all
  // exist when Panel unsets them.
  script += "set object " + std::to_string(++object) + " rect from graph 0, " + *from +
            " to graph 1, " + *to + " fc rgb '" + kBandColour + "' fs solid 0.45 noborder behind\n";
}

// Characters of a title as the key shows it, for the key's width.
std::size_t Characters(const std::string& text) {
  const std::string shown = desk::ShownText(text);
  return static_cast<std::size_t>(std::count_if(shown.begin(), shown.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;  // not a continuation byte
  }));
}

// What a panel's plot command draws, each with its entry in the key: the
// key's height and width follow from them.
struct PlotItems {
  std::vector<std::string> clauses;
  std::size_t widest = 0;  // characters of the longest title

  void Add(const std::string& what, const std::string& title) {
    clauses.push_back(what + " title " + GnuplotString(title));
    widest = std::max(widest, Characters(title));
  }
  std::string Command() const {
    std::string plot = "plot ";
    for (std::size_t i = 0; i < clauses.size(); ++i) plot += (i > 0 ? ", \\\n  " : "") + clauses[i];
    return plot + "\n";
  }
};

// A threshold's line: a constant where it is finite; at an edge, as an
// arrow without a head, and a key entry; a key entry alone when it is not
// a number.
void LimitLine(std::string& script, PlotItems& plot, float value, const std::string& title,
               bool dashed, int& arrow) {
  const std::string style =
      std::string("lw 1.2") + (dashed ? " dt 2" : "") + " lc rgb '" + kLimitColour + "'";
  if (std::isfinite(value)) {
    plot.Add(Number(value) + " with lines " + style, title);
    return;
  }
  if (std::isinf(value)) {
    const std::string edge = value > 0 ? "graph 1" : "graph 0";
    script += "set arrow " + std::to_string(++arrow) + " from graph 0, " + edge + " to graph 1, " +
              edge + " nohead " + style + " front\n";
  }
  plot.Add("keyentry with lines " + style, title);
}

// The values as a data block; false when none is finite.
bool Values(std::string& script, const std::vector<std::pair<StampSeconds, double>>& values,
            const std::string& block) {
  bool any = false;
  script += block + " << EOD\n";
  for (const auto& [time, value] : values) {
    if (!std::isfinite(value)) continue;
    script += std::to_string(time) + " " + Number(value) + "\n";
    any = true;
  }
  script += "EOD\n";
  return any;
}

// The y axis: gnuplot's own range, unless what the panel draws at values
// (its finite values and thresholds) is one value or none, which would give
// gnuplot an empty range to warn about.
std::string YRange(const PicturePanel& panel) {
  std::optional<double> low;
  std::optional<double> high;
  const auto take = [&low, &high](double value) {
    if (!std::isfinite(value)) return;
    low = low ? std::min(*low, value) : value;
    high = high ? std::max(*high, value) : value;
  };
  for (const auto& point : panel.values) take(point.second);
  for (const ThresholdLimit& limit : panel.limits) {
    take(static_cast<double>(limit.value));
    take(static_cast<double>(limit.recover));
  }
  if (low && *low < *high) return "set autoscale y\n";
  const double middle = low.value_or(0.0);
  const double reach = middle == 0.0 ? 1.0 : std::fabs(middle) / 10;
  return "set yrange [" + Number(middle - reach) + ":" + Number(middle + reach) + "]\n";
}

// An alarm span on the time axis: at least one pixel wide, so that an alarm
// of a minute shows in a month, and within the axis.
std::pair<StampSeconds, StampSeconds> SpanShown(StampSeconds from, StampSeconds to,
                                                const TimeAxis& axis) {
  const StampSeconds pixel = (axis.to - axis.from + kPlotPixels - 1) / kPlotPixels;
  const StampSeconds width = std::max(to - from, std::max<StampSeconds>(pixel, 1));
  from = std::max(axis.from, std::min(from, axis.to - width));
  return {from, from + width};
}

PanelScript Panel(const PicturePanel& panel, std::size_t number, const TimeAxis& axis) {
  PanelScript out;
  std::string& script = out.text;
  const std::string block = "$values" + std::to_string(number);
  const bool drawn = Values(script, panel.values, block);
  const std::string reports = "$reports" + std::to_string(number);
  if (!panel.reports.empty()) Values(script, panel.reports, reports);
  const std::string title = panel.description.empty() || panel.description == panel.signal
                                ? panel.signal
                                : panel.signal + ": " + panel.description;
  script += "set title " + GnuplotString(title) + "\n";
  script +=
      panel.unit.empty() ? "unset ylabel\n" : "set ylabel " + GnuplotString(panel.unit) + "\n";
  script += YRange(panel);
  int object = 0;
  int arrow = 0;
  for (const auto& [from, to] : panel.spans) {
    const auto [left, right] = SpanShown(from, to, axis);
    script += "set object " + std::to_string(++object) + " rect from '" + std::to_string(left) +
              "', graph 0 to '" + std::to_string(right) + "', graph 1 fc rgb '" + kSpanColour +
              "' fs solid 0.35 noborder behind\n";
  }
  for (const ThresholdLimit& limit : panel.limits) Band(script, limit, object);
  PlotItems plot;
  const std::string value_style = " with lines lw 1.5 lc rgb '" + std::string(kValueColour) + "'";
  // Without a value to draw, a curve of none: a plot of key entries alone
  // is one gnuplot cannot draw.
  plot.Add((drawn ? block + " using 1:2" : std::string("NaN")) + value_style, "value");
  for (const ThresholdLimit& limit : panel.limits) {
    const std::string name = limit.kind + " " + limit.alarm_id;
    LimitLine(script, plot, limit.value, name + ": raised at " + LimitText(limit.value), false,
              arrow);
    LimitLine(script, plot, limit.recover, name + ": cleared at " + LimitText(limit.recover), true,
              arrow);
  }
  if (!panel.limits.empty()) {
    plot.Add("NaN with boxes fs solid 0.45 noborder lc rgb '" + std::string(kBandColour) + "'",
             "hysteresis band");
  }
  if (!panel.spans.empty()) {
    plot.Add("NaN with boxes fs solid 0.35 noborder lc rgb '" + std::string(kSpanColour) + "'",
             "alarm raised");
  }
  if (!panel.reports.empty()) {
    plot.Add(reports + " using 1:2 with points pt 7 ps 0.8 lc rgb '" + kReportColour + "'",
             "report sent");
  }
  script += "set key maxrows " + std::to_string(plot.clauses.size()) + "\n";
  script += plot.Command();
  for (int k = 1; k <= object; ++k) script += "unset object " + std::to_string(k) + "\n";
  for (int k = 1; k <= arrow; ++k) script += "unset arrow " + std::to_string(k) + "\n";
  out.key_entries = plot.clauses.size();
  out.widest_title = plot.widest;
  return out;
}

// Tick steps of the time axis, from seconds to weeks; longer spans take
// whole days.
constexpr StampSeconds kDay = 86400;
constexpr std::array<StampSeconds, 22> kTickSteps = {
    1,    2,    5,    10,    15,    30,    60,   120,      300,      600,       900,
    1800, 3600, 7200, 10800, 21600, 43200, kDay, 2 * kDay, 7 * kDay, 14 * kDay, 28 * kDay};

StampSeconds FloorDiv(StampSeconds a, StampSeconds b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The time axis: over the records' span and no further, with ticks at whole
// steps (steps of days and weeks from the first midnight), labelled with
// the date once the ticks are days apart or the records pass midnight,
// with seconds when the ticks are seconds apart; as many ticks as their
// labels leave room for.
TimeAxis TimeAxisOf(StampSeconds first, StampSeconds last) {
  TimeAxis axis;
  axis.from = first;
  axis.to = last;
  if (axis.to <= axis.from) {  // one record: a minute around it
    axis.from -= 30;
    axis.to += 30;
  }
  const bool crosses = FloorDiv(axis.from, kDay) != FloorDiv(axis.to, kDay);
  const auto ticks_of = [&axis](StampSeconds step, StampSeconds& start) {
    const StampSeconds unit = std::min(step, kDay);
    start = (FloorDiv(axis.from - 1, unit) + 1) * unit;  // the first whole unit in the span
    return start > axis.to ? 0 : (axis.to - start) / step + 1;
  };
  StampSeconds step = 0;
  for (const StampSeconds candidate : kTickSteps) {
    const bool dated = candidate >= kDay || crosses;
    const StampSeconds most = dated ? 7 : (candidate < 60 ? 9 : 12);
    StampSeconds start = 0;
    if (ticks_of(candidate, start) <= most) {
      step = candidate;
      break;
    }
  }
  if (step == 0) step = (FloorDiv(axis.to - axis.from, 6 * kDay) + 1) * kDay;  // past months
  ticks_of(step, axis.tick_start);
  axis.tick_step = step;
  if (step >= kDay) {
    axis.format = "%Y-%m-%d";
  } else if (crosses) {
    axis.format = "%Y-%m-%d\\n%H:%M";
  } else {
    axis.format = step < 60 ? "%H:%M:%S" : "%H:%M";
  }
  return axis;
}

// The map's value of that name; nullptr without one.
const values::MappedValue* NamedValue(const values::RegisterMap* map, const std::string& name) {
  if (map == nullptr) return nullptr;
  for (const values::MappedValue& value : map->values) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

// Appends the code point's UTF-8 bytes.
void AppendWordJoiner(std::string& text) { text += "\xE2\x81\xA0"; }

}  // namespace

std::vector<PicturePanel> PicturePanels(
    const RehearsalTimeline& timeline,
    const std::map<std::string, std::vector<ThresholdLimit>>& limits,
    const values::RegisterMap* map) {
  std::vector<PicturePanel> panels;
  for (const auto& [signal, values] : timeline.Samples()) {
    PicturePanel panel;
    panel.signal = signal;
    panel.values = values.Values();
    const auto found = limits.find(signal);
    if (found != limits.end()) panel.limits = found->second;
    const values::MappedValue* named = NamedValue(map, signal);
    if (named != nullptr) {
      panel.unit = named->unit;
      panel.description = named->description;
    }
    for (const AlarmSpan& span : timeline.Spans()) {
      if (span.signal == signal) panel.spans.emplace_back(span.from, span.to);
    }
    const auto reported = timeline.ReportSamples().find(signal);
    if (reported != timeline.ReportSamples().end()) panel.reports = reported->second.Values();
    panels.push_back(std::move(panel));
  }
  return panels;
}

std::string GnuplotString(const std::string& text) {
  const std::string valid = desk::ShownText(text);
  std::string quoted = "\"";
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += '?';
    } else if (valid.compare(i, 3, "\xEF\xBF\xBE") == 0 ||
               valid.compare(i, 3, "\xEF\xBF\xBF") == 0) {
      quoted += '?';  // U+FFFE and U+FFFF are no XML characters
      i += 2;
    } else {
      if (c == '>' && i >= 2 && valid.compare(i - 2, 2, "]]") == 0) AppendWordJoiner(quoted);
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string GnuplotScript(const std::vector<PicturePanel>& panels, const std::string& title,
                          std::optional<std::pair<StampSeconds, StampSeconds>> span) {
  const std::size_t rows = std::max<std::size_t>(panels.size(), 1);
  if (!span) {
    for (const PicturePanel& panel : panels) {
      for (const auto& [time, value] : panel.values) {
        span = span ? std::make_pair(std::min(span->first, time), std::max(span->second, time))
                    : std::make_pair(time, time);
      }
    }
  }
  const TimeAxis axis = TimeAxisOf(span ? span->first : 0, span ? span->second : 0);
  std::vector<PanelScript> bodies;
  std::size_t entries = 0;
  std::size_t widest = 0;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    bodies.push_back(Panel(panels[i], i + 1, axis));
    entries = std::max(entries, bodies.back().key_entries);
    widest = std::max(widest, bodies.back().widest_title);
  }
  // Every panel as high as the longest key needs, in one column beside it.
  const int panel_height =
      std::max(kPanelHeight, static_cast<int>(entries) * kKeyRowPixels + kPanelFramePixels);
  const int key_pixels =
      std::max(kKeyPixels, kKeySamplePixels + static_cast<int>(widest) * kCharPixels);
  const int width = kLeftPixels + kPlotPixels + key_pixels;
  const auto at_screen = [width](int pixels) {
    return Number(static_cast<double>(pixels) / static_cast<double>(width));
  };
  std::string script;
  script += "set terminal svg size " + std::to_string(width) + "," +
            std::to_string(panel_height * static_cast<int>(rows) + 40) +
            " dynamic noenhanced font 'sans,11' background '#ffffff'\n";
  script += "set encoding utf8\n";
  script += "set xdata time\nset timefmt '%s'\n";
  script += "set xrange ['" + std::to_string(axis.from) + "':'" + std::to_string(axis.to) + "']\n";
  script += "set xtics '" + std::to_string(axis.tick_start) + "', " +
            std::to_string(axis.tick_step) + "\nset format x \"" + axis.format + "\"\n";
  // The key's top left corner a little right of the plot's top right one:
  // beside the plot, never over it.
  script += "set grid\nset key at screen " + at_screen(kLeftPixels + kPlotPixels + kKeyGapPixels) +
            ", graph 1 left top vertical Left reverse noautotitle\n";
  script += "set lmargin at screen " + at_screen(kLeftPixels) + "\nset rmargin at screen " +
            at_screen(kLeftPixels + kPlotPixels) + "\n";
  script +=
      "set multiplot layout " + std::to_string(rows) + ",1 title " + GnuplotString(title) + "\n";
  for (const PanelScript& body : bodies) script += body.text;
  script += "unset multiplot\n";
  return script;
}

}  // namespace rehearsal
