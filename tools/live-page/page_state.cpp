/*
 * Keeps the latest state of each device and turns it into JSON for the page's clients. Events of
 * the run change one device and give back its state without the chart series; a snapshot gives
 * every device with its series. The mutex guards the device table, so one thread may change it
 * while another takes a snapshot. The helpers that decode a record, track an alarm or build the
 * JSON take no lock and rely on their caller's.
 */
#include "tools/live-page/page_state.h"

#include <cmath>
#include <utility>

#include <json/writer.h>

#include "tools/register-map/device_map.h"
#include "tools/register-map/record_view.h"
#include "tools/register-map/value_text.h"

namespace livepage {

namespace {

std::string JsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";  // one line: a stream event's data is a line
  builder["precision"] = 10;    // a register's value, not the double's noise
  return Json::writeString(builder, value);
}

// A time of 0 means "not so far" and goes out as null, not as a date in 1970.
Json::Value Time(std::time_t time) {
  return time == 0 ? Json::Value() : Json::Value(static_cast<Json::Int64>(time));
}

}  // namespace

PageState::PageState(std::optional<values::RegisterMap> map) : map_(std::move(map)) {}

// A map given for the whole run wins over the device's own. The pointer leads into this object or
// into `device`, so it must not outlive either.
const values::RegisterMap* PageState::MapOf(const Device& device) const {
  if (map_) return &*map_;
  return device.map ? &*device.map : nullptr;
}

std::string PageState::AddDevice(int index, const runner::DeviceFacts& facts, std::time_t now) {
  Device device;
  device.facts = facts;
  if (!map_ && !facts.register_map.empty()) {
    // Read from the working directory, as the device reads it.
    values::RegisterMapResult loaded = registermap::ReadDeviceMap(facts.register_map);
    if (loaded.ok) {
      device.map = std::move(loaded.map);
    } else {
      device.map_error = loaded.error;
    }
  }
  device.round_at = now;
  // Locked only now, after the map file is read, so that a snapshot does not wait for the disk.
  const std::lock_guard<std::mutex> lock(mutex_);
  // An index added again starts over: its counts, alarms and series are replaced.
  Device& kept = devices_[index] = std::move(device);
  return JsonText(DeviceJson(index, kept, false));
}

void PageState::Publish(Device& device, const std::vector<unsigned char>& record, std::time_t now) {
  const values::RegisterMap* map = MapOf(device);
  const auto view = registermap::RecordView::Of(record.data(), record.size());
  ++device.publications;
  // Emptied before the check below: a record that cannot be decoded still counts as a publication
  // and leaves no values, rather than those of the record before. The series keep their points.
  device.values = Json::Value(Json::arrayValue);
  device.values_at = now;
  if (map == nullptr || !view || values::FirstValueBeyond(*map, view->Registers())) return;
  for (const values::MappedValue& mapped : map->values) {
    const double number = registermap::DecodeRecord(mapped, *view);
    Json::Value value;
    value["name"] = mapped.name;
    value["unit"] = mapped.unit;
    value["description"] = mapped.description;
    // A text for the number, as the tables show it; the chart takes the
    // finite ones.
    value["text"] = registermap::ValueText(mapped, *view).value_or("nan");
    // JSON has no NaN or infinity, so such a value goes out as text only and adds no point to the
    // series.
    if (std::isfinite(number)) {
      value["value"] = number;
      auto& points = device.series[mapped.name];
      points.emplace_back(now, number);
      // Drops the oldest points while they are outside the time window or too many. If the window
      // were 600 seconds and `now` 1000, a point at 400 would stay and one at 399 would go.
      while (!points.empty() &&
             (points.front().first < now - kChartSeconds || points.size() > kMaxChartPoints)) {
        points.pop_front();
      }
    }
    device.values.append(value);
  }
}

// Returns true only when the alarm switches between raised and cleared; a repeat of the same state
// changes nothing, not even the text or level. The key is signal and id together, so one id under
// two signals makes two alarms.
bool PageState::Alarmed(Device& device, Alarm alarm, std::time_t now) {
  auto found = device.alarms.find({alarm.signal, alarm.id});
  if (found == device.alarms.end()) {
    if (!alarm.raised) return false;  // alarms start cleared
    found = device.alarms.emplace(std::make_tuple(alarm.signal, alarm.id), alarm).first;
    // Entered as cleared, so that the comparison below sees a change and fills in the times.
    found->second.raised = false;
  }
  Alarm& kept = found->second;
  if (kept.raised == alarm.raised) return false;
  kept.raised = alarm.raised;
  if (alarm.raised) {
    kept.raised_at = now;
    kept.cleared_at = 0;
    kept.level = alarm.level;
    kept.text = alarm.text;
  } else {
    // The level, text and time of the last raise stay, so a cleared alarm still tells what it was.
    kept.cleared_at = now;
  }
  return true;
}

std::optional<std::string> PageState::Note(int index, const HostCall& call, std::time_t now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = devices_.find(index);
  // Calls of a device that was not added are dropped.
  if (found == devices_.end()) return std::nullopt;
  Device& device = found->second;
  const Json::Value& args = call.args;
  bool changed = false;
  if (call.name == "SendSP") {
    // Counts as a change even when the values are the same, as the publication count and time move
    // on.
    Publish(device, call.bytes, now);
    changed = true;
  } else if (call.name == "CheckThresholdBool") {
    changed =
        Alarmed(device,
                Alarm{args["key"].asString(), args["alarm_id"].asString(), args["text"].asString(),
                      args["level"].asInt(), args["active"].asBool()},
                now);
  } else if (call.name == "CheckThreshold" && args.isMember("host_alarm")) {
    const Json::Value& decision = args["host_alarm"];
    changed = Alarmed(device,
                      Alarm{args["name"].asString(), args["id"].asString(),
                            decision["side"].asString() == "upper" ? "above the upper limit"
                                                                   : "below the lower limit",
                            decision["level"].asInt(), decision["active"].asBool()},
                      now);
  }
  if (!changed) return std::nullopt;
  return JsonText(DeviceJson(index, device, false));
}

std::string PageState::Round(int index, long round, bool published, const std::string& why,
                             std::time_t now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Creates the entry when the index is new, unlike Note; its facts are then empty.
  Device& device = devices_[index];
  device.round = round;
  device.published = published;
  device.why = why;
  device.round_at = now;
  return JsonText(DeviceJson(index, device, false));
}

Json::Value PageState::DeviceJson(int index, const Device& device, bool with_series) const {
  Json::Value json;
  json["index"] = index;
  json["type"] = device.facts.type;
  json["address"] = device.facts.address;
  json["data_id"] = device.facts.data_id;
  const values::RegisterMap* map = MapOf(device);
  // With no map loaded, the device's own register_map text stands in, next to the error that tells
  // why.
  json["map"] = map != nullptr ? map->name : device.facts.register_map;
  if (!device.map_error.empty()) json["map_error"] = device.map_error;
  Json::Value& round = json["round"];
  round["number"] = static_cast<Json::Int64>(device.round);
  round["published"] = device.published;
  round["why"] = device.why;
  round["at"] = Time(device.round_at);
  json["publications"] = static_cast<Json::Int64>(device.publications);
  json["values"] = device.values;
  json["values_at"] = Time(device.values_at);
  Json::Value& alarms = json["alarms"] = Json::Value(Json::arrayValue);
  for (const auto& [key, alarm] : device.alarms) {
    Json::Value entry;
    entry["signal"] = alarm.signal;
    entry["id"] = alarm.id;
    entry["text"] = alarm.text;
    entry["level"] = alarm.level;
    entry["raised"] = alarm.raised;
    entry["raised_at"] = Time(alarm.raised_at);
    entry["cleared_at"] = Time(alarm.cleared_at);
    alarms.append(entry);
  }
  // Only Snapshot asks for the series; the other messages carry just the current values. Each
  // point is a pair such as [1000, 21.5], time first.
  if (with_series) {
    Json::Value& series = json["series"] = Json::Value(Json::objectValue);
    for (const auto& [name, points] : device.series) {
      Json::Value& list = series[name] = Json::Value(Json::arrayValue);
      for (const auto& [time, value] : points) {
        Json::Value point(Json::arrayValue);
        point.append(static_cast<Json::Int64>(time));
        point.append(value);
        list.append(point);
      }
    }
  }
  return json;
}

std::string PageState::Snapshot() const {
  // Held over the whole walk, so all devices are shown as of one moment.
  const std::lock_guard<std::mutex> lock(mutex_);
  Json::Value json;
  Json::Value& devices = json["devices"] = Json::Value(Json::arrayValue);
  for (const auto& [index, device] : devices_) devices.append(DeviceJson(index, device, true));
  return JsonText(json);
}

}  // namespace livepage
