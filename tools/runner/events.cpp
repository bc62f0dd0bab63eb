#include "tools/runner/events.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include <json/writer.h>
#include <boost/algorithm/hex.hpp>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/number_text.h"
#include "tools/desk/output_file.h"
#include "tools/desk/write_all.h"
#include "tools/register-map/value_report.h"
#include "tools/runner/output.h"

namespace runner {

namespace {

// The fields of each call that the events file carries, in this order;
// calls not listed carry every argument the host layer reported.
const std::map<std::string, std::vector<std::string>>& KnownFields() {
  static const std::map<std::string, std::vector<std::string>> fields = {
      {"SendSP", {"data_id", "length"}},
      {"SaveDeviceHistory", {"length"}},
      {"DoBatchCheckThreshold", {"rule_values"}},
      {"CheckThreshold", {"id", "name", "value", "level", "host_alarm"}},
      {"CheckThresholdBool", {"level", "key", "alarm_id", "value", "text", "active"}},
      {"CheckAOReport", {"signal_id", "value", "cause"}},
      {"Reset", {}},
      {"InitSetting", {}},
      {"DeviceIoControl", {"code"}},
  };
  return fields;
}

// Values the host passes as float are reported as double; the shortest text
// that reads back as the same float is what a person expects (23.4, not
// 23.399999618530273). JSON has no infinity: it goes as "inf" or "-inf".
std::string NumberText(double number) { return desk::JsonValue(desk::NumberText(number)); }

std::string JsonText(const Json::Value& value) {
  if (value.type() == Json::realValue) return NumberText(value.asDouble());
  if (value.isObject() && !value.empty()) {
    // Numbers within an object keep their shortest text too.
    std::string text;
    for (const std::string& key : value.getMemberNames()) {
      text += (text.empty() ? "{" : ",") + JsonText(Json::Value(key)) + ":" + JsonText(value[key]);
    }
    return text + "}";
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

void AddField(std::string& line, const std::string& key, const std::string& json) {
  line += ',';
  line += JsonText(Json::Value(key));
  line += ':';
  line += json;
}

}  // namespace

std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  boost::algorithm::hex_lower(bytes.begin(), bytes.end(), std::back_inserter(text));
  return text;
}

std::string EventLine(int device, const HostCall& call, const values::RegisterMap* map) {
  std::string line = "{\"device\":" + std::to_string(device);
  AddField(line, "call", JsonText(Json::Value(call.name)));

  const Json::Value& args = call.args.Json();
  const auto known = KnownFields().find(call.name);
  if (known != KnownFields().end()) {
    for (const std::string& key : known->second) {
      if (args.isMember(key)) AddField(line, key, JsonText(args[key]));
    }
  } else if (args.isObject()) {
    for (const std::string& key : args.getMemberNames()) AddField(line, key, JsonText(args[key]));
  }
  const bool carries_record = call.name == "SendSP" || call.name == "SaveDeviceHistory" ||
                              (known == KnownFields().end() && !call.bytes.empty());
  if (map != nullptr && call.name == "SendSP") {
    const auto view = registermap::RecordView::Of(call.bytes.data(), call.bytes.size());
    if (view) AddField(line, "values", registermap::ValuesJson(*map, *view));
  }
  if (carries_record) AddField(line, "record", "\"" + Hex(call.bytes) + "\"");
  line += '}';
  return line;
}

std::unique_ptr<EventsFile> EventsFile::Open(const std::string& path) {
  desk::UniqueFd fd;
  try {
    fd = desk::OpenStreamedOutput(path);
  } catch (const desk::Failure& e) {
    throw desk::Failure(e.Status(), std::string("--events: ") + e.what());
  }
  return std::unique_ptr<EventsFile>(new EventsFile(path, std::move(fd)));
}

bool EventsFile::Write(const std::string& line) {
  std::string text;
  text.reserve(line.size() + 2);
  // After a part of a line that stayed, the next line starts on its own.
  if (broken_) text.push_back('\n');
  text += line;
  text.push_back('\n');
  const std::size_t done = desk::WriteAll(fd_.get(), text);
  if (done < text.size()) {
    Lose(errno, done);
    return false;
  }
  end_ += done;
  broken_ = false;
  return true;
}

void EventsFile::Lose(int error, std::size_t written) {
  if (written > 0) {
    // Cut the part back off, so that the file holds whole lines only.
    const bool cut = ::ftruncate(fd_.get(), static_cast<off_t>(end_)) == 0 &&
                     ::lseek(fd_.get(), static_cast<off_t>(end_), SEEK_SET) >= 0;
    if (!cut) {
      end_ += written;
      broken_ = true;
    }
  }
  if (lost_++ == 0) {
    PrintMessage(path_ + ": cannot write an event (" + std::strerror(error) +
                 "); events are being lost until there is room again");
  }
}

}  // namespace runner
