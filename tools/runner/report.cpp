/*
 * Turns the runner's counts and records into text for people, printing nothing itself. AddRound
 * gathers the counts that RoundLine's caller and SummaryLines report, and times go through
 * FormatMs so that they look alike throughout. RegisterTable stands apart from the counts and
 * reads a record through RecordView.
 */
#include "tools/runner/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tools/desk/program_output.h"
#include "tools/desk/terminal_text.h"
#include "tools/register-map/record_view.h"

namespace runner {

namespace {

// Three rounds, one of them failed, taking 7.2 ms in total and 4 ms at worst, read "3 rounds, 2
// published, 1 failed; round time mean 2.4 ms, worst 4.0 ms".
std::string Totals(const DeviceStats& s) {
  std::string text = std::to_string(s.rounds) + (s.rounds == 1 ? " round, " : " rounds, ") +
                     std::to_string(s.published) + " published, " + std::to_string(s.failed) +
                     " failed";
  if (s.restored > 0) text += ", " + std::to_string(s.restored) + " restored from the cache";
  // Guards the division: a device may have restored a record without having run a round.
  if (s.rounds > 0) {
    text += "; round time mean " + FormatMs(s.total_ms / static_cast<double>(s.rounds)) +
            ", worst " + FormatMs(s.worst_ms);
  }
  return text;
}

}  // namespace

void DeviceStats::AddRound(bool was_published, double ms) {
  ++rounds;
  // The conditional picks the counter itself, so one of the two goes up and rounds stays their
  // sum.
  ++(was_published ? published : failed);
  total_ms += ms;
  worst_ms = std::max(worst_ms, ms);
}

std::string FormatMs(double ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f ms", ms);
  return text;
}

std::string RoundLine(long round, int device, const DeviceStats& stats, bool published, double ms,
                      const std::string& why) {
  std::string line = "round " + std::to_string(round) + " " + desk::DeviceLabel(device) + " " +
                     stats.address + ": " + (published ? "published in " : "failed in ") +
                     FormatMs(ms);
  // The plug-in's words, which may quote its files: shown.
  if (!published && !why.empty()) line += " (" + desk::ShownText(why) + ")";
  return line;
}

std::vector<std::string> SummaryLines(const std::vector<DeviceStats>& devices) {
  std::vector<std::string> lines;
  DeviceStats total;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceStats& d = devices[i];
    // With a single device its line would only repeat the total.
    if (devices.size() > 1) {
      lines.push_back("summary " + desk::DeviceLabel(static_cast<int>(i)) + " " + d.address + ": " +
                      Totals(d));
    }
    total.rounds += d.rounds;
    total.published += d.published;
    total.failed += d.failed;
    total.restored += d.restored;
    // Times are summed, not averaged per device: one round of 10 ms and three totalling 6 ms give
    // a mean of 4.0 ms. The worst is a maximum instead.
    total.total_ms += d.total_ms;
    total.worst_ms = std::max(total.worst_ms, d.worst_ms);
  }
  lines.push_back("summary: " + Totals(total));
  return lines;
}

std::string RegisterTable(int device, const std::vector<unsigned char>& record) {
  const auto view = registermap::RecordView::Of(record.data(), record.size());
  if (!view) {
    return desk::DeviceLabel(device) + " record of " + std::to_string(record.size()) +
           " bytes, which holds no registers";
  }
  std::string table = desk::DeviceLabel(device) + " registers (decimal), data id " +
                      std::to_string(view->DataId()) + ", time stamp " +
                      registermap::StampText(*view);
  // Five spaces match the row label below, two blanks and a three-digit number, so the headings
  // stand over their columns.
  table += "\n     ";
  for (int column = 0; column < 10; ++column) {
    char cell[16];
    std::snprintf(cell, sizeof(cell), "%7s", ("+" + std::to_string(column)).c_str());
    table += cell;
  }
  for (int n = 0; n < view->Registers(); ++n) {
    char cell[16];
    // A new row starts at each multiple of ten: register 23 stands in row 20 under "+3".
    if (n % 10 == 0) {
      std::snprintf(cell, sizeof(cell), "\n  %3d", n);
      table += cell;
    }
    // A 16-bit value has at most five digits, so a width of seven keeps two blanks between
    // neighbours.
    std::snprintf(cell, sizeof(cell), "%7u", static_cast<unsigned>(view->Register(n)));
    table += cell;
  }
  return table;
}

}  // namespace runner
