#pragma once

#include <string>
#include <vector>

namespace runner {

// What the runner counts for one device.
struct DeviceStats {
  std::string address;  // "IP:PORT" of the field unit
  long rounds = 0;      // RefreshStatus calls
  long published = 0;   // rounds that published a record
  long failed = 0;      // rounds that did not
  long restored = 0;    // records published by LoadFromCache
  double total_ms = 0.0;
  double worst_ms = 0.0;

  void AddRound(bool was_published, double ms);
};

// "2.4 ms"
std::string FormatMs(double ms);

// "round 3 device 0 127.0.0.1:1502: published in 2.4 ms"; `why` is
// added after a failure.
std::string RoundLine(long round, int device, const DeviceStats& stats, bool published, double ms,
                      const std::string& why = {});

// One line per device when there are several, and the total.
std::vector<std::string> SummaryLines(const std::vector<DeviceStats>& devices);

// The registers of a record as a table, ten a row, decimal, with the
// record's data id and time stamp: one block of lines without a final
// newline (layout in record_layout.h).
std::string RegisterTable(int device, const std::vector<unsigned char>& record);

}  // namespace runner
