#pragma once

#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <json/value.h>

#include "host/standin/host_observer.h"
#include "tools/runner/run_observer.h"
#include "values/register_map.h"

namespace livepage {

// How far back a value's chart reaches, and the most points it keeps of
// that span (one round a second for an hour), so a fast run's memory stays
// bounded.
constexpr std::time_t kChartSeconds = 3600;
constexpr std::size_t kMaxChartPoints = 3600;

// What the live page shows of every device, built from the run's events:
// its facts, its last round, its values decoded with its register map, its
// alarms and each value's last hour. Each change returns the device's new
// state as JSON text for the page's stream. Times are the program's
// calendar clock, which in a rehearsal is the replayed record's. Calls may
// come from several threads.
class PageState {
 public:
  // `map` (--map) names the values of every device before its own map.
  explicit PageState(std::optional<values::RegisterMap> map = std::nullopt);

  // Each returns the device's state (DeviceJson) when it changed.
  std::string AddDevice(int index, const runner::DeviceFacts& facts, std::time_t now);
  std::optional<std::string> Note(int index, const HostCall& call, std::time_t now);
  std::string Round(int index, long round, bool published, const std::string& why, std::time_t now);

  // Every device, each with its charts: {"devices": [ ... ]}.
  std::string Snapshot() const;

 private:
  struct Alarm {
    std::string signal;
    std::string id;
    std::string text;
    int level = 0;
    bool raised = false;
    std::time_t raised_at = 0;
    std::time_t cleared_at = 0;
  };
  struct Device {
    runner::DeviceFacts facts;
    std::optional<values::RegisterMap> map;  // its own, when it loads
    std::string map_error;
    long round = 0;
    long publications = 0;  // records published, so a page adds each point once
    bool published = false;
    std::string why;
    std::time_t round_at = 0;
    Json::Value values{Json::arrayValue};  // of the last published record
    std::time_t values_at = 0;
    std::map<std::tuple<std::string, std::string>, Alarm> alarms;  // by signal and id
    std::map<std::string, std::deque<std::pair<std::time_t, double>>> series;
  };

  const values::RegisterMap* MapOf(const Device& device) const;
  void Publish(Device& device, const std::vector<unsigned char>& record, std::time_t now);
  // Whether the alarm's state changed.
  static bool Alarmed(Device& device, Alarm alarm, std::time_t now);
  Json::Value DeviceJson(int index, const Device& device, bool with_series) const;

  const std::optional<values::RegisterMap> map_;
  mutable std::mutex mutex_;
  std::map<int, Device> devices_;
};

}  // namespace livepage
