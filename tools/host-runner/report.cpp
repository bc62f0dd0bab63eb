/*
 * Keeps the counts and times of each device's rounds and turns them, and the records themselves,
 * into text for the runner to print. AddRound gathers the figures that RoundLine and SummaryLines
 * show, and Totals words one set of them for a single device and for the sum alike. RegisterTable
 * reads a record through RecordView and lays its registers out ten to a row. The functions return
 * text and print nothing.
 */
#include "tools/host-runner/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tools/register-map/record_layout.h"
#include "tools/register-map/record_view.h"

namespace runner {

namespace {

using Layout = registermap::RecordLayout;

std::string Totals(const DeviceStats& s) {
  std::string text = std::to_string(s.rounds) + (s.rounds == 1 ? " round, " : " rounds, ") +
                     std::to_string(s.published) + " published, " + std::to_string(s.failed) +
                     " failed";
  if (s.restored > 0) text += ", " + std::to_string(s.restored) + " restored from the cache";
  // Without a round there is no mean, and the division would be by zero; this happens when a
  // device was only initialised or restored.
  if (s.rounds > 0) {
    text += "; round time mean " + FormatMs(s.total_ms / static_cast<double>(s.rounds)) +
            ", worst " + FormatMs(s.worst_ms);
  }
  return text;
}

}  // namespace

void DeviceStats::AddRound(bool was_published, double ms) {
  ++rounds;
  // Each round counts as either published or failed, so the two add up to rounds.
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
  std::string line = "round " + std::to_string(round) + " device " + std::to_string(device) + " " +
                     stats.address + ": " + (published ? "published in " : "failed in ") +
                     FormatMs(ms);
  if (!published && !why.empty()) line += " (" + why + ")";
  return line;
}

std::vector<std::string> SummaryLines(const std::vector<DeviceStats>& devices) {
  std::vector<std::string> lines;
  DeviceStats total;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceStats& d = devices[i];
    // With a single device its line would only repeat the overall summary.
    if (devices.size() > 1) {
      lines.push_back("summary device " + std::to_string(i) + " " + d.address + ": " + Totals(d));
    }
    // Adds up times and rounds instead of averaging the means: 2 rounds of 10 ms and 8 of 20 ms
    // give 180 / 10 = 18.0 ms, not 15.
    total.rounds += d.rounds;
    total.published += d.published;
    total.failed += d.failed;
    total.restored += d.restored;
    total.total_ms += d.total_ms;
    total.worst_ms = std::max(total.worst_ms, d.worst_ms);
  }
  lines.push_back("summary: " + Totals(total));
  return lines;
}

std::string RegisterTable(int device, const std::vector<unsigned char>& record) {
  // The view is empty for a record whose size does not fit the layout, and nothing may be read
  // from the bytes before this check.
  const auto view = registermap::RecordView::Of(record.data(), record.size());
  if (!view) {
    return "device " + std::to_string(device) + " record of " + std::to_string(record.size()) +
           " bytes, which holds no registers";
  }
  const unsigned char* const bytes = record.data();
  const std::size_t size = record.size();
  char heading[160];
  std::snprintf(heading, sizeof(heading),
                "device %d registers (decimal), data id %u, time stamp "
                "%04u-%02u-%02u %02u:%02u:%02u",
                device, static_cast<unsigned>(view->DataId()), Layout::StampYear(bytes, size),
                Layout::StampByte(bytes, 0, size), Layout::StampByte(bytes, 1, size),
                Layout::StampByte(bytes, 2, size), Layout::StampByte(bytes, 3, size),
                Layout::StampByte(bytes, 4, size));
  std::string table = heading;
  // Five blanks match the two blanks and three-digit number that open each row, so the headings
  // stand over their columns.
  table += "\n     ";
  for (int column = 0; column < 10; ++column) {
    char cell[16];
    std::snprintf(cell, sizeof(cell), "%7s", ("+" + std::to_string(column)).c_str());
    table += cell;
  }
  for (int n = 0; n < view->Registers(); ++n) {
    char cell[16];
    // Every tenth register starts a row labelled with its number: register 57 is in row 50 under
    // "+7".
    if (n % 10 == 0) {
      std::snprintf(cell, sizeof(cell), "\n  %3d", n);
      table += cell;
    }
    std::snprintf(cell, sizeof(cell), "%7u", static_cast<unsigned>(view->Register(n)));
    table += cell;
  }
  return table;
}

}  // namespace runner
