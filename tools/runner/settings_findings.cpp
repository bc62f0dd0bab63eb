/*
 * Checks one device object of a configuration and reports the settings that would be ignored,
 * misread or refused, each with a line and advice. ReadDeviceSettings drives a DeviceReader in a
 * fixed order: the address, then "appSetting", whose mode decides what follows, then unknown
 * member names, and last the threshold block, which needs both the mode and the misspellings found
 * before it. Findings go to the caller's list in that order, while a DeviceSettings collects what
 * the device selects and the lines that later findings point at.
 */
#include "tools/runner/settings_findings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <locale>
#include <optional>
#include <set>
#include <sstream>

#include "host/standin/device_address.h"
#include "modbus-device/device_values.h"
#include "unidata/json_text.h"
#include "unidata/number_clamp.h"
#include "unidata/setting_keys.h"
#include "unidata/settings_mode.h"

namespace runner {

namespace {

// The members of a device object: the host's address, the runner's choice
// of type and its stand-in host's own settings, and the loader's blocks.
const std::vector<std::string> kDeviceKeys = {"type",
                                              "data_id",
                                              "ip",
                                              "port",
                                              "host_settings",
                                              unidata::kAppSettingKey,
                                              unidata::kThresholdSettingKey};
// The keys AppSetting handles. A key handled there must be listed here too, or UnknownKeys reports
// it as not read.
const std::vector<std::string> kAppSettingKeys = {unidata::kModeKey, modbusdevice::kRegisterMapKey};

// Built from the same table of kinds that Mode5Member walks, so a kind added to the table is a
// known key here at once.
std::vector<std::string> Mode5Keys() {
  std::vector<std::string> keys = {unidata::kEntryIdKey, unidata::kSignalNameKey};
  for (const unidata::ThresholdKind& kind : unidata::kThresholdKinds) {
    keys.insert(keys.end(), {kind.value, kind.recover, kind.level});
  }
  return keys;
}

// Every key a threshold member may hold in one mode or the other: a key of
// the other mode is not read, but is no typo either.
std::vector<std::string> ThresholdMemberKeys() {
  std::vector<std::string> keys = Mode5Keys();
  for (const char* part : unidata::kMode3IdParts) {
    // A mode 3 part that is also a mode 5 key is already in the list and is not added again.
    if (std::find(keys.begin(), keys.end(), part) == keys.end()) keys.emplace_back(part);
  }
  return keys;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Edit distance ignoring case: the fewest insertions, deletions and replacements that turn one
// text into the other. "prt" to "port" is 1, "prot" to "port" is 2, "IP" to "ip" is 0. One row is
// kept and overwritten for each character of `a`.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  // Reaching the first j characters of `b` from an empty text takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The previous row's value to the left of the current column; it must be saved because row[j -
    // 1] is overwritten before column j needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // std::tolower is undefined for negative values, which a plain char holds for bytes above
      // 127 where char is signed; hence the casts.
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // row[j] still holds the row above here, so the three choices are dropping a character of
      // `a`, inserting one of `b`, and keeping or replacing.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known key nearest to `key`, when one is near enough to be the one
// meant; empty otherwise.
std::string NearestKey(const std::string& key, const std::vector<std::string>& known) {
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const std::string& candidate : known) {
    const std::size_t distance = Distance(key, candidate);
    // Strictly less, so on a tie the key listed first in `known` wins.
    if (best == nullptr || distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  // A third of the key's length, held between 1 and 3, so that short keys do not match anything at
  // all. "prt" allows 1 and finds "port"; "prot" also allows 1, but "port" is 2 away and is not
  // suggested.
  const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(3, key.size() / 3));
  if (best == nullptr || best_distance > allowed) return "";
  return *best;
}

// What the plug-in makes of a key nobody reads, given the key likely meant
// (empty when none is near).
using UnreadEffect = std::function<std::string(const std::string& meant)>;

// Collects the findings of one device.
class DeviceReader {
 public:
  // Keeps references to all three arguments, so they must outlive the reader; do not pass a
  // temporary text as `who`.
  DeviceReader(const ConfigSource& source, const std::string& who, Findings& out)
      : source_(source), who_(who), out_(out) {}

  int Line(const Json::Value& value) const { return LineAt(source_.text, value.getOffsetStart()); }

  // A scalar as the file writes it: a number's text form may not be
  // ("3.8999999999999999" for 3.9).
  std::string Written(const Json::Value& value, const std::string& text_form) const {
    // The source range of a string includes its quotes and escapes, so the decoded text is used
    // instead.
    if (value.isString()) return text_form;
    const auto start = static_cast<std::size_t>(value.getOffsetStart());
    const auto limit = static_cast<std::size_t>(value.getOffsetLimit());
    // Without a usable range in the text, the text form is the fallback; substr would throw for a
    // start beyond the end.
    if (limit <= start || limit > source_.text.size()) return text_form;
    return source_.text.substr(start, limit - start);
  }

  void Say(const Json::Value& at, const std::string& text) const {
    out_.push_back({source_.name, Line(at), who_ + text});
  }

  // Says each member of `object` that nobody reads, with the key likely
  // meant; returns the keys meant.
  std::set<std::string> UnknownKeys(const Json::Value& object, const std::string& where,
                                    const std::vector<std::string>& known,
                                    const UnreadEffect& effect) const {
    std::set<std::string> meant;
    for (auto it = object.begin(); it != object.end(); ++it) {
      const std::string key = it.name();
      // This match is exact, while NearestKey ignores case: "IP" is reported here, with "ip"
      // suggested.
      if (std::find(known.begin(), known.end(), key) != known.end()) continue;
      const std::string nearest = NearestKey(key, known);
      // Only suggestions are collected, so that the caller can avoid reporting the absence of the
      // same key a second time.
      if (!nearest.empty()) meant.insert(nearest);
      Say(*it, where + Quoted(key) + " is not read" +
                   (nearest.empty() ? "" : " (did you mean " + Quoted(nearest) + "?)") + ": " +
                   effect(nearest));
    }
    return meant;
  }

  void Address(const Json::Value& device, DeviceSettings& settings) const {
    // `kept` says whether the host's own reader took the value. The lambda returns it unchanged,
    // after reporting the reason when it is false.
    const auto check = [&](const char* key, bool kept, const char* rule, const char* example) {
      if (kept) return true;
      const Json::Value& value = device[key];
      const std::string what =
          value.isNull() ? Quoted(key) + " is missing" : Quoted(key) + " must be " + rule;
      // A null has no place of its own worth showing, so the finding points at the device.
      Say(value.isNull() ? device : value,
          what +
              ": the host's Init refuses the device and it never polls (the runner ends "
              "with status 2); write " +
              example);
      return false;
    };
    bool ok = check("data_id", host_standin::DataIdOf(device["data_id"]).has_value(),
                    host_standin::kDataIdRule, "the device's data id, e.g. 5156");
    const std::optional<std::string> ip = host_standin::IpOf(device["ip"]);
    // The call stands before `&& ok` on purpose: with `ok` first, a bad "data_id" would
    // short-circuit the check and hide a bad "ip" until the next run.
    ok = check("ip", ip.has_value(), host_standin::kIpRule,
               "the unit's address, e.g. \"192.168.1.50\" (the plug-in resolves no names)") &&
         ok;
    ok = check("port", host_standin::PortOf(device["port"]).has_value(), host_standin::kPortRule,
               "the unit's Modbus TCP port, e.g. 502") &&
         ok;
    settings.addressed = ok;
    // Runs even when another member was refused, but needs an "ip" that the host accepts.
    if (ip) UnreachableIp(device["ip"], *ip);
  }

  // A dotted address that no field unit has: every round fails to connect.
  void UnreachableIp(const Json::Value& at, const std::string& ip) const {
    in_addr parsed{};
    if (inet_pton(AF_INET, ip.c_str(), &parsed) != 1) return;
    const std::uint32_t address = ntohl(parsed.s_addr);
    const unsigned first = address >> 24U;
    const char* why = nullptr;
    if (address == 0) {
      why = "the unspecified address";
    } else if (first >= 224 && first <= 239) {
      why = "a multicast address";
    } else if (first >= 240) {
      why = address == 0xFFFFFFFFU ? "the broadcast address" : "a reserved address";
    }
    if (why == nullptr) return;
    Say(at, "\"ip\" " + ip + " is " + why +
                ", no field unit's: the plug-in's rounds will not connect to it; write the "
                "unit's own address");
  }

  // Must run before ThresholdSetting, which goes by settings.mode. An absent or unusable block
  // leaves the defaults: mode 1 and no register map line.
  void AppSetting(const Json::Value& device, DeviceSettings& settings) const {
    const Json::Value* app = unidata::PresentMember(device, unidata::kAppSettingKey);
    if (app == nullptr) return;
    if (!app->isObject()) {
      Say(*app, Quoted(unidata::kAppSettingKey) +
                    " is not an object and is ignored: the device keeps settings mode 1 and its "
                    "type's register map; write {\"b_mode\": 5} or the like");
      return;
    }
    UnknownKeys(*app, Quoted(unidata::kAppSettingKey) + " member ", kAppSettingKeys,
                [](const std::string&) { return "the plug-in ignores it"; });
    if (const Json::Value* mode = unidata::PresentMember(*app, unidata::kModeKey)) {
      Mode(*mode, settings);
    }
    if (const Json::Value* map = unidata::PresentMember(*app, modbusdevice::kRegisterMapKey)) {
      if (map->isString()) {
        // An empty text asks for no map, so the line stays 0, as it does when the member is
        // absent.
        if (!map->asString().empty()) settings.register_map_line = Line(*map);
      } else {
        Say(*map, Quoted(modbusdevice::kRegisterMapKey) +
                      " is not a text and is ignored: the device uses its type's default map, "
                      "if the type has one; write the map's path, or \"\" for no map");
      }
    }
  }

  void Mode(const Json::Value& mode, DeviceSettings& settings) const {
    const std::optional<std::string> text = unidata::TextForm(mode);
    if (!text) {
      // settings.mode stays at its default of 1 here; the flag tells the caller that this is not
      // the mode the file asks for.
      settings.mode_refused = true;
      Say(mode, Quoted(unidata::kModeKey) +
                    " is an array or an object: InitSetting throws and the runner refuses the "
                    "device (status 2); write 1, 3 or 5");
      return;
    }
    // Dereferenced unchecked: this relies on ConfiguredMode giving a value whenever the mode has a
    // text form.
    settings.mode = *unidata::ConfiguredMode(Wrapped(mode));
    const char* const begin = text->c_str();
    char* end = nullptr;
    // Only the stopping place matters here, since the mode itself was set above. For "5x" the rest
    // is "x", which is reported; " 5 " passes, because strtol skips leading space and Trimmed
    // drops the trailing one.
    std::strtol(begin, &end, 10);
    const std::string rest = Trimmed(end);
    if (end == begin || !rest.empty()) {
      Say(mode, Quoted(unidata::kModeKey) + " " + Quoted(Written(mode, *text)) + " is read as " +
                    std::to_string(settings.mode) + (end == begin ? " (no digits)" : "") +
                    ": write the mode as a whole number, 1, 3 or 5");
    }
    // Independent of the check above: a text read only in part may also give a mode that loads
    // nothing, and then both findings are made.
    if (!unidata::LoadsSettings(settings.mode)) {
      Say(mode, "settings mode " + std::to_string(settings.mode) +
                    " loads no settings and checks no signal: the modes are 1 (the signal "
                    "file), 3 and 5 (\"thresholdSetting\")");
    }
  }

  // The configuration around a mode, so that the loader's own reading of it
  // decides.
  static Json::Value Wrapped(const Json::Value& mode) {
    Json::Value config(Json::objectValue);
    // The non-const operator[] creates the inner object on first use.
    config[unidata::kAppSettingKey][unidata::kModeKey] = mode;
    return config;
  }

  // Cuts white space from the end only. Callers pass the tail that a conversion left, and the
  // result is empty exactly when that tail is blank.
  static std::string Trimmed(const char* text) {
    std::string rest(text);
    const std::size_t last = rest.find_last_not_of(" \t\r\n\f\v");
    return last == std::string::npos ? std::string() : rest.substr(0, last + 1);
  }

  // `misspelt`: a member of the device was said to be "thresholdSetting"
  // misspelt, which says why there is none.
  void ThresholdSetting(const Json::Value& device, bool misspelt, DeviceSettings& settings) {
    const Json::Value* block = unidata::PresentMember(device, unidata::kThresholdSettingKey);
    const std::string name = Quoted(unidata::kThresholdSettingKey);
    if (!unidata::ReadsThresholdSetting(settings.mode)) {
      // A mode that loads no settings at all was already reported by Mode, so the block is
      // mentioned only for a mode that loads something else.
      if (block != nullptr && unidata::LoadsSettings(settings.mode)) {
        Say(*block, name + " is read only in settings modes 3 and 5, and this device's mode is " +
                        std::to_string(settings.mode) + ": its thresholds are not loaded");
      }
      return;
    }
    if (block == nullptr) {
      if (misspelt) return;
      Say(device, "mode " + std::to_string(settings.mode) + " reads " + name +
                      ", which is missing: the device checks no threshold");
      return;
    }
    if (!block->isObject()) {
      Say(*block, name + " is not an object: the mode-" + std::to_string(settings.mode) +
                      " loader makes no entry from it; write {\"1\": {...}, ...}");
      return;
    }
    // Members come in the order of their names compared as text, so "10" comes before "2". This
    // decides which member counts as the earlier one in Mode5Member.
    for (auto it = block->begin(); it != block->end(); ++it) {
      const std::string member = "member " + Quoted(it.name()) + " of " + name;
      if (!it->isObject()) {
        Say(*it, member + " is not an object and is skipped");
        continue;
      }
      const Json::Value& entry = *it;
      const bool table = settings.mode == unidata::kThresholdTableMode;
      const std::set<std::string> meant =
          UnknownKeys(entry, member + ": ", ThresholdMemberKeys(), [&](const std::string& key) {
            // Only in table mode does a misspelt key cost a threshold. In the other mode the kind
            // stays null and the plain effect is given.
            const unidata::ThresholdKind* kind = table ? KindOf(key) : nullptr;
            // When the correctly spelt key is there with text as well, the misspelt one changes
            // nothing and the plain effect is enough.
            if (kind == nullptr || Required(entry, key.c_str()))
              return std::string("the plug-in ignores it");
            return std::string("the plug-in ignores it, so the ") + kind->name +
                   " threshold is not made";
          });
      if (table) {
        Mode5Member(it.name(), entry, member, meant, settings);
      } else {
        Mode3Member(*it, member);
      }
    }
  }

  void Mode3Member(const Json::Value& member, const std::string& label) const {
    for (const char* part : unidata::kMode3IdParts) {
      if (unidata::MemberText(member, part)) continue;
      Say(member, label + " has no " + Quoted(part) + ": its id text has an empty part; give it " +
                      Quoted(part));
    }
  }

  // A present member with non-empty text, as the loader requires.
  static std::optional<std::string> Required(const Json::Value& member, const char* key) {
    std::optional<std::string> text = unidata::MemberText(member, key);
    if (text && text->empty()) return std::nullopt;
    return text;
  }

  // The kind whose key `key` is; nullptr for none.
  static const unidata::ThresholdKind* KindOf(const std::string& key) {
    // Iterates by reference so that the returned pointer is to the table's entry and stays valid
    // after the loop.
    for (const unidata::ThresholdKind& kind : unidata::kThresholdKinds) {
      if (key == kind.value || key == kind.recover || key == kind.level) return &kind;
    }
    return nullptr;
  }

  // `meant`: keys a misspelt member was said to be.
  void Mode5Member(const std::string& key, const Json::Value& member, const std::string& label,
                   const std::set<std::string>& meant, DeviceSettings& settings) {
    const std::optional<std::string> id = Required(member, unidata::kEntryIdKey);
    const std::optional<std::string> signal = Required(member, unidata::kSignalNameKey);
    // Pairs each optional with its key by pointer, so `*text` is the optional itself. Both keys
    // are looked at before the return below, and a member lacking both gets two findings.
    for (const auto& [text, name] : {std::make_pair(&id, unidata::kEntryIdKey),
                                     std::make_pair(&signal, unidata::kSignalNameKey)}) {
      if (*text) continue;
      Say(member, label + " has no " + Quoted(name) +
                      " with text: the plug-in skips the whole member and makes none of its "
                      "thresholds; give it " +
                      Quoted(name));
    }
    if (!id || !signal) return;

    const Json::Value& name_value = member[unidata::kSignalNameKey];
    // Gathered in the loop and reported after it, so the findings about the member's own numbers
    // come first.
    std::vector<std::string> replaced;
    for (const unidata::ThresholdKind& kind : unidata::kThresholdKinds) {
      // A kind that is not made replaces nothing and adds no signal line. A signal whose members
      // make no kind is therefore absent from signal_lines.
      if (!Kind(member, kind, label, meant)) continue;
      std::map<std::string, std::string>& makers = kind_makers_[kind.name];
      const auto earlier = makers.find(*signal);
      if (earlier != makers.end()) replaced.push_back(std::string(kind.name) + earlier->second);
      // Written after the lookup, so a third member for the same signal and kind is told about the
      // second, not the first.
      makers[*signal] =
          " of member " + Quoted(key) + " (line " + std::to_string(Line(member)) + ")";
      std::vector<int>& lines = settings.signal_lines[*signal];
      // One member can make several kinds for its signal; its "SignalName" line is still listed
      // once.
      if (std::find(lines.begin(), lines.end(), Line(name_value)) == lines.end()) {
        lines.push_back(Line(name_value));
      }
    }
    for (const std::string& kind : replaced) {
      Say(name_value, label + ": signal " + Quoted(*signal) + " already has the " + kind +
                          "; this member replaces it (members are read in the order of their "
                          "names); give each signal one member");
    }
  }

  // Whether the member makes the kind; says why not, or what its numbers
  // come to.
  bool Kind(const Json::Value& member, const unidata::ThresholdKind& kind, const std::string& label,
            const std::set<std::string>& meant) const {
    const char* const keys[] = {kind.value, kind.recover, kind.level};
    std::vector<std::string> missing;
    const Json::Value* first_present = nullptr;
    for (const char* key : keys) {
      if (Required(member, key)) {
        // Lookup in a const value gives a reference into the member, so the pointer holds as long
        // as the member does. It places the finding at a key the user did write.
        if (first_present == nullptr) first_present = &member[key];
      } else {
        missing.emplace_back(key);
      }
    }
    // None of the three keys is there, so the member does not ask for this kind and nothing is
    // said.
    if (missing.size() == 3) return false;
    // True only if every missing key was suggested for a misspelt one. With one key misspelt and
    // another truly absent it is false, and the full finding is made. It is also true for an empty
    // list, hence the test beside it below.
    const bool misspelt =
        std::all_of(missing.begin(), missing.end(),
                    [&meant](const std::string& key) { return meant.count(key) != 0; });
    if (!missing.empty() && misspelt) return false;  // said with the misspelling
    if (!missing.empty()) {
      std::string list;
      // At most two keys can be missing at this point, so joining with " and " reads properly.
      for (const std::string& key : missing) list += (list.empty() ? "" : " and ") + Quoted(key);
      Say(*first_present, label + ": the " + kind.name + " threshold is not made: it needs " +
                              Quoted(kind.value) + ", " + Quoted(kind.recover) + " and " +
                              Quoted(kind.level) + " with text, and " + list +
                              (missing.size() == 1 ? " is" : " are") + " missing; give all three");
      return false;
    }
    // All three keys have text by now, which Decimal and Level rely on when they dereference the
    // text form.
    const double raise = Decimal(member[kind.value], kind.value, label);
    const double recover = Decimal(member[kind.recover], kind.recover, label);
    Level(member[kind.level], kind.level, label);
    // Compared as the checks compare them, as floats.
    const float raise_at = unidata::ClampToFloat(raise);
    const float clear_at = unidata::ClampToFloat(recover);
    // Equality counts as inverted. An upper kind raising at 45 must recover below 45; a lower kind
    // raising at 10 and recovering at 8 is inverted, because 8 is not above 10.
    const bool inverted = kind.upper ? clear_at >= raise_at : clear_at <= raise_at;
    if (inverted) {
      Say(member[kind.recover],
          label + ": the " + kind.name + " threshold recovers at " + Number(recover) +
              (kind.upper ? ", at or above" : ", at or below") + " its raise at " + Number(raise) +
              ": a value held between the two raises and clears the alarm in "
              "turn, round after round; write " +
              Quoted(kind.recover) + (kind.upper ? " below " : " above ") + Quoted(kind.value));
    }
    // An inverted threshold is still made, so it counts in Mode5Member for replacements and signal
    // lines.
    return true;
  }

  // The value as strtod reads it, saying when it reads the text in part or
  // not at all.
  double Decimal(const Json::Value& value, const char* key, const std::string& label) const {
    const std::string text = *unidata::TextForm(value);
    const char* const begin = text.c_str();
    char* end = nullptr;
    const double read = std::strtod(begin, &end);
    // The first test is needed for a text of spaces only: nothing is converted, yet the trimmed
    // tail is empty.
    if (end == begin || !Trimmed(end).empty()) {
      std::string instead = "write a number with a decimal point";
      // Tries the text with commas turned into points. "45,5" is read as 45 where the point is the
      // decimal sign, and "45.5" is read whole, so that is the advice; "1,234,5" becomes
      // "1.234.5", is still read in part, and gets the general advice.
      std::string dotted = text;
      std::replace(dotted.begin(), dotted.end(), ',', '.');
      char* dotted_end = nullptr;
      std::strtod(dotted.c_str(), &dotted_end);
      // Without `dotted != text`, a blank text would be advised as its own replacement.
      if (dotted != text && Trimmed(dotted_end).empty()) instead = "write " + Quoted(dotted);
      Say(value, label + ": " + Quoted(key) + " " + Quoted(Written(value, text)) + " is read as " +
                     Number(read) + NotRead(end == begin, end) + "; " + instead);
    }
    return read;
  }

  void Level(const Json::Value& value, const char* key, const std::string& label) const {
    const std::string text = *unidata::TextForm(value);
    const char* const begin = text.c_str();
    char* end = nullptr;
    // strtol stops at a decimal point, so "2.5" is read as 2 and ".5" is reported as not read.
    const int read = unidata::ClampToInt(std::strtol(begin, &end, 10));
    if (end == begin || !Trimmed(end).empty()) {
      Say(value, label + ": " + Quoted(key) + " " + Quoted(Written(value, text)) + " is read as " +
                     std::to_string(read) + NotRead(end == begin, end) +
                     "; write the level as a whole number");
    }
  }

  // A number read from a text, as short as it reads: 45, 56.4.
  static std::string Number(double value) {
    std::ostringstream text;
    // The classic locale keeps the decimal point and adds no digit grouping, whatever the global
    // locale is.
    text.imbue(std::locale::classic());
    // Nine significant digits hide the rounding of a double: 56.4 shows as 56.4, not
    // 56.399999999999999.
    text << std::setprecision(9) << value;
    return text.str();
  }

  static std::string NotRead(bool nothing, const char* rest) {
    return nothing ? " (it begins with no number)" : " (\"" + Trimmed(rest) + "\" is not read)";
  }

 private:
  const ConfigSource& source_;
  const std::string& who_;
  Findings& out_;
  // Per kind, the member that last made it for each signal.
  std::map<std::string, std::map<std::string, std::string>> kind_makers_;
};

}  // namespace

int LineAt(const std::string& text, std::ptrdiff_t offset) {
  const auto end = static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0));
  const auto stop = text.begin() + static_cast<std::ptrdiff_t>(std::min(end, text.size()));
  return 1 + static_cast<int>(std::count(text.begin(), stop, '\n'));
}

DeviceSettings ReadDeviceSettings(const ConfigSource& source, const Json::Value& device,
                                  const std::string& who, bool address_given, Findings& out) {
  DeviceReader reader(source, who, out);
  DeviceSettings settings;
  settings.line = reader.Line(device);
  // The member lookups below need an object, so anything else returns with only the device's line
  // set.
  if (!device.isObject()) {
    reader.Say(device, "the device is not a JSON object: the runner refuses the configuration");
    return settings;
  }
  const Json::Value& type = device["type"];
  settings.type_line = type.isNull() ? settings.line : reader.Line(type);
  if (address_given) {
    // The "data_id" is still needed with a given address, but a bad one only clears the flag here;
    // no finding is made.
    settings.addressed = host_standin::DataIdOf(device["data_id"]).has_value();
  } else {
    reader.Address(device, settings);
  }
  reader.AppSetting(device, settings);
  const bool no_block = unidata::PresentMember(device, unidata::kThresholdSettingKey) == nullptr;
  // Valid only after AppSetting has set the mode; the lambda below uses it to word the effect.
  const bool reads_block = unidata::ReadsThresholdSetting(settings.mode);
  const std::set<std::string> meant =
      reader.UnknownKeys(device, "member ", kDeviceKeys, [&](const std::string& key) {
        // A misspelt copy beside the correct key does no harm to the block, so the stronger effect
        // is named only when the correct one is absent.
        if (key == unidata::kAppSettingKey && !device.isMember(unidata::kAppSettingKey)) {
          return std::string(
              "nothing reads it, so the device keeps settings mode 1 and its "
              "type's register map");
        }
        if (key == unidata::kThresholdSettingKey && no_block && reads_block) {
          return "nothing reads it, so mode " + std::to_string(settings.mode) +
                 " loads no threshold";
        }
        return std::string("nothing reads it");
      });
  // After a refused mode, settings.mode is just the default 1, and the threshold findings would
  // speak of a mode the file does not choose.
  if (!settings.mode_refused) {
    reader.ThresholdSetting(device, meant.count(unidata::kThresholdSettingKey) != 0, settings);
  }
  return settings;
}

// These findings concern no single device, so they carry no device prefix.
void RootFindings(const ConfigSource& source, const Json::Value& root, Findings& out) {
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.name() == "devices") continue;
    out.push_back({source.name, LineAt(source.text, it->getOffsetStart()),
                   "member " + Quoted(it.name()) +
                       " beside \"devices\" is not read: each device's settings go in its own "
                       "object of \"devices\""});
  }
}

}  // namespace runner
