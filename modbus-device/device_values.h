#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <json/value.h>

#include "values/register_map.h"

namespace modbusdevice {

// The register map a device type may give as `kDefaultRegisterMap` (a path
// resolved as the signal file's is: from the host's working directory),
// nullptr for a type that gives none.
template <typename Traits, typename = void>
struct DefaultRegisterMap {
  static constexpr const char* kPath = nullptr;
};
template <typename Traits>
struct DefaultRegisterMap<Traits, std::void_t<decltype(Traits::kDefaultRegisterMap)>> {
  static constexpr const char* kPath = Traits::kDefaultRegisterMap;
};

// The member of "appSetting" that names a device's register map.
constexpr const char* kRegisterMapKey = "register_map";

// The words of the device's lines about its map, after "<type> <ip>:<port>: ",
// which a desk check reads back: "register map PATH: 8 values", "register
// map ERROR" + kWithoutValues, and kSignalLineStart + "NAME" + kNotInMap +
// "PATH; it gets no value".
constexpr const char* kMapLineStart = "register map ";
constexpr const char* kWithoutValues = "; the device polls and publishes without values";
constexpr const char* kSignalLineStart = "signal '";
constexpr const char* kNotInMap = "' is not in the register map ";

// A device's named values: the register map its configuration names (or its
// type's default), decoded from each complete record into the values the
// checks read. Without a map it gives no values at all.
class DeviceValues {
 public:
  // Reads the map that `config` names ("appSetting"."register_map"; an empty
  // text names none), else the type's default. Values must lie within
  // `register_count` registers. A map that cannot be read or parsed, or that
  // names a register past the type's, gives one line starting with `prefix`
  // (modbusdevice::LinePrefix) and leaves the device without values. Never
  // throws.
  void Load(const Json::Value& config, const char* default_path, int register_count,
            const std::string& prefix);

  bool HasMap() const { return map_.has_value(); }
  bool Names(const std::string& signal) const;
  // One line, starting with `prefix`, when a map is loaded and does not name
  // `signal`: the signal gets no value.
  void NoteSignal(const std::string& signal, const std::string& prefix) const;

  // Each value of the map under its name in `values`, from a record whose
  // register n holds in native byte order at offset 4 + 2n. A NaN is null,
  // so that no check compares with it. Once every name is a member, a fill
  // allocates nothing.
  void Fill(const unsigned char* record, Json::Value& values) const;

 private:
  std::optional<values::RegisterMap> map_;
  std::string path_;
  std::vector<std::size_t> by_name_;  // indices of the map's values, by name
};

}  // namespace modbusdevice
