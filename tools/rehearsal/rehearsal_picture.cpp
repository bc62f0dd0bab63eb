#include "tools/rehearsal/rehearsal_picture.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "tools/desk/number_text.h"
#include "tools/desk/terminal_text.h"

namespace runner {

namespace {

constexpr const char* kValueColour = "#1f5fa8";
constexpr const char* kLimitColour = "#b00020";
constexpr const char* kBandColour = "#f6c36b";
constexpr const char* kSpanColour = "#f08080";
constexpr const char* kReportColour = "#2a9d3a";
constexpr int kPanelHeight = 260;
constexpr int kWidth = 1000;

std::string Number(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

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
  script += "set object " + std::to_string(++object) + " rect from graph 0, " + *from +
            " to graph 1, " + *to + " fc rgb '" + kBandColour + "' fs solid 0.45 noborder behind\n";
}

// A threshold's line: a constant where it is finite; at an edge, as an
// arrow without a head, and a key entry; a key entry alone when it is not
// a number.
void LimitLine(std::string& script, std::string& plot, float value, const std::string& title,
               bool dashed, int& arrow) {
  const std::string style =
      std::string("lw 1.2") + (dashed ? " dt 2" : "") + " lc rgb '" + kLimitColour + "'";
  if (std::isfinite(value)) {
    plot += ", \\\n  " + Number(value) + " with lines " + style + " title " + GnuplotString(title);
    return;
  }
  if (std::isinf(value)) {
    const std::string edge = value > 0 ? "graph 1" : "graph 0";
    script += "set arrow " + std::to_string(++arrow) + " from graph 0, " + edge + " to graph 1, " +
              edge + " nohead " + style + " front\n";
  }
  plot += ", \\\n  keyentry with lines " + style + " title " + GnuplotString(title);
}

void Values(std::string& script, const std::vector<std::pair<StampSeconds, double>>& values,
            const std::string& block) {
  script += block + " << EOD\n";
  for (const auto& [time, value] : values) {
    if (std::isfinite(value)) script += std::to_string(time) + " " + Number(value) + "\n";
  }
  script += "EOD\n";
}

void Panel(std::string& script, const PicturePanel& panel, std::size_t number) {
  const std::string block = "$values" + std::to_string(number);
  Values(script, panel.values, block);
  const std::string reports = "$reports" + std::to_string(number);
  if (!panel.reports.empty()) Values(script, panel.reports, reports);
  const std::string title =
      panel.description.empty() ? panel.signal : panel.signal + ": " + panel.description;
  script += "set title " + GnuplotString(title) + "\n";
  script +=
      panel.unit.empty() ? "unset ylabel\n" : "set ylabel " + GnuplotString(panel.unit) + "\n";
  int object = 0;
  int arrow = 0;
  for (const auto& [from, to] : panel.spans) {
    script += "set object " + std::to_string(++object) + " rect from '" + std::to_string(from) +
              "', graph 0 to '" + std::to_string(std::max(to, from + 1)) + "', graph 1 fc rgb '" +
              kSpanColour + "' fs solid 0.35 noborder behind\n";
  }
  for (const ThresholdLimit& limit : panel.limits) Band(script, limit, object);
  std::string plot =
      "plot " + block + " using 1:2 with lines lw 1.5 lc rgb '" + kValueColour + "' title 'value'";
  for (const ThresholdLimit& limit : panel.limits) {
    const std::string name = limit.kind + " " + limit.alarm_id;
    LimitLine(script, plot, limit.value, name + ": raised at " + LimitText(limit.value), false,
              arrow);
    LimitLine(script, plot, limit.recover, name + ": cleared at " + LimitText(limit.recover), true,
              arrow);
  }
  if (!panel.limits.empty()) {
    plot += ", \\\n  NaN with boxes fs solid 0.45 noborder lc rgb '" + std::string(kBandColour) +
            "' title 'hysteresis band'";
  }
  if (!panel.spans.empty()) {
    plot += ", \\\n  NaN with boxes fs solid 0.35 noborder lc rgb '" + std::string(kSpanColour) +
            "' title 'alarm raised'";
  }
  if (!panel.reports.empty()) {
    plot += ", \\\n  " + reports + " using 1:2 with points pt 7 ps 0.8 lc rgb '" + kReportColour +
            "' title 'report sent'";
  }
  script += plot + "\n";
  for (int k = 1; k <= object; ++k) script += "unset object " + std::to_string(k) + "\n";
  for (int k = 1; k <= arrow; ++k) script += "unset arrow " + std::to_string(k) + "\n";
}

// The time axis' labels: with the date past midnight, with seconds when
// the records span minutes only.
std::string TimeFormat(StampSeconds first, StampSeconds last) {
  constexpr StampSeconds kDay = 86400;
  const auto day_of = [](StampSeconds t) { return t >= 0 ? t / kDay : -((-t + kDay - 1) / kDay); };
  if (day_of(first) != day_of(last)) return "%Y-%m-%d\\n%H:%M";
  if (last - first < 600) return "%H:%M:%S";
  return "%H:%M";
}

// The map's value of that name; nullptr without one.
const registermap::MappedValue* NamedValue(const registermap::RegisterMap* map,
                                           const std::string& name) {
  if (map == nullptr) return nullptr;
  for (const registermap::MappedValue& value : map->values) {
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
    const registermap::RegisterMap* map) {
  std::vector<PicturePanel> panels;
  for (const auto& [signal, values] : timeline.Samples()) {
    PicturePanel panel;
    panel.signal = signal;
    panel.values = values.Values();
    const auto found = limits.find(signal);
    if (found != limits.end()) panel.limits = found->second;
    const registermap::MappedValue* named = NamedValue(map, signal);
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

std::string GnuplotScript(const std::vector<PicturePanel>& panels, const std::string& title) {
  const std::size_t rows = std::max<std::size_t>(panels.size(), 1);
  StampSeconds first = 0;
  StampSeconds last = 0;
  bool any = false;
  for (const PicturePanel& panel : panels) {
    for (const auto& [time, value] : panel.values) {
      first = any ? std::min(first, time) : time;
      last = any ? std::max(last, time) : time;
      any = true;
    }
  }
  std::string script;
  script += "set terminal svg size " + std::to_string(kWidth) + "," +
            std::to_string(kPanelHeight * rows + 40) +
            " dynamic noenhanced font 'sans,11' background '#ffffff'\n";
  script += "set encoding utf8\n";
  script += "set xdata time\nset timefmt '%s'\nset format x \"" + TimeFormat(first, last) + "\"\n";
  script += "set grid\nset key outside right top vertical Left reverse noautotitle\n";
  script += "set lmargin 10\nset rmargin 36\n";
  script +=
      "set multiplot layout " + std::to_string(rows) + ",1 title " + GnuplotString(title) + "\n";
  for (std::size_t i = 0; i < panels.size(); ++i) Panel(script, panels[i], i + 1);
  script += "unset multiplot\n";
  return script;
}

}  // namespace runner
