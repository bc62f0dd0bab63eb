#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

#include "host/host_api.h"

// The arguments of one host call, by name. While the call is reported they
// are the device's own arguments, read in place: a round makes a dozen host
// calls, and most observers read a few of their arguments or none, so the
// JSON object that a test compares or the events file prints is made only
// when it is first read as JSON. It reads as that object: `args["key"]`, a
// `const Json::Value&`, `args.Json()`. A copy, or a write, holds the
// arguments as JSON from then on, so a call kept after its report owns them
// (a move takes them as they are: in place, while the call is reported).
//
// Not for two threads at once: a call is reported on the thread that made it.
class HOST_API HostCallArgs {
 public:
  HostCallArgs() = default;
  HostCallArgs(const HostCallArgs& other);
  HostCallArgs& operator=(const HostCallArgs& other);
  HostCallArgs(HostCallArgs&& other) noexcept;
  HostCallArgs& operator=(HostCallArgs&& other) noexcept;
  ~HostCallArgs();
  // The arguments are these members from now on.
  HostCallArgs& operator=(Json::Value object);

  // An argument passed in place: its value is read where it lies, so it must
  // outlive the call's report (the device's parameter, a local of the
  // service). A later one under the same name stands for it.
  void Add(const char* key, int value) {
    if (InPlace* slot = Slot(key, Kind::kInt)) {
      slot->value.i = value;
    } else {
      Made()[key] = value;
    }
  }
  void Add(const char* key, unsigned value) {
    if (InPlace* slot = Slot(key, Kind::kUInt)) {
      slot->value.u = value;
    } else {
      Made()[key] = value;
    }
  }
  void Add(const char* key, Json::UInt64 value) {
    if (InPlace* slot = Slot(key, Kind::kUInt64)) {
      slot->value.u64 = value;
    } else {
      Made()[key] = value;
    }
  }
  void Add(const char* key, bool value) {
    if (InPlace* slot = Slot(key, Kind::kBool)) {
      slot->value.b = value;
    } else {
      Made()[key] = value;
    }
  }
  void Add(const char* key, double value) {
    if (InPlace* slot = Slot(key, Kind::kReal)) {
      slot->value.d = value;
    } else {
      Made()[key] = value;
    }
  }
  void Add(const char* key, const std::string& value) {
    if (InPlace* slot = Slot(key, Kind::kText)) {
      slot->value.text = &value;
    } else {
      Made()[key] = value;
    }
  }
  void Add(const char* key, const Json::Value& value) {
    if (InPlace* slot = Slot(key, Kind::kJson)) {
      slot->value.json = &value;
    } else {
      Made()[key] = value;
    }
  }
  // A temporary would be gone before the report, a literal would be a bool.
  void Add(const char* key, std::string&& value) = delete;
  void Add(const char* key, Json::Value&& value) = delete;
  void Add(const char* key, const char* value) = delete;

  // Typed reads, without making the JSON object. Each reads as the JSON
  // member would: Text is the text of a string (empty for none, or for a
  // member of another type), Number the value of a number (not of a bool),
  // Flag a bool (false for none).
  bool Has(const char* key) const;
  std::string_view Text(const char* key) const;
  std::optional<double> Number(const char* key) const;
  bool Flag(const char* key) const;

  // The arguments as a JSON object.
  const Json::Value& Json() const;
  operator const Json::Value&() const { return Json(); }
  const Json::Value& operator[](const char* key) const;
  const Json::Value& operator[](const std::string& key) const { return (*this)[key.c_str()]; }
  // Writing a member: the arguments are the JSON object from now on.
  Json::Value& operator[](const char* key);
  Json::Value& operator[](const std::string& key) { return (*this)[key.c_str()]; }

 private:
  enum class Kind : unsigned char { kInt, kUInt, kUInt64, kBool, kReal, kText, kJson };
  struct InPlace {
    const char* key;
    std::size_t length;  // of the key
    Kind kind;
    union {
      int i;
      unsigned u;
      Json::UInt64 u64;
      bool b;
      double d;
      const std::string* text;
      const Json::Value* json;
    } value;
  };
  // The most any host service passes.
  static constexpr std::size_t kMaxInPlace = 8;

  // The room for one more argument in place; nothing once the arguments
  // are JSON, or when the room is full (they are JSON then).
  InPlace* Slot(const char* key, Kind kind);
  const InPlace* Find(const char* key) const;
  static Json::Value JsonOf(const InPlace& arg);
  // The typed reads of the object's member, or of an object passed in place.
  static std::string_view TextOf(const Json::Value* member);
  static std::optional<double> NumberOf(const Json::Value* member);
  static bool FlagOf(const Json::Value* member);
  const Json::Value* Member(const char* key) const;
  // The object, made at the first read as JSON: from then on it is the
  // arguments.
  Json::Value& Made() const;

  std::array<InPlace, kMaxInPlace> in_place_{};
  std::size_t count_ = 0;
  // Once made, the arguments themselves; those in place are done with.
  mutable std::unique_ptr<Json::Value> json_;
};

inline const HostCallArgs::InPlace* HostCallArgs::Find(const char* key) const {
  // The last one under a name is the argument, as in the object. Names are
  // a few letters of different lengths mostly: the lengths are compared
  // first (a literal's is known where it is read).
  const std::size_t length = std::strlen(key);
  for (std::size_t n = count_; n > 0; --n) {
    const InPlace& arg = in_place_[n - 1];
    if (arg.length == length && std::memcmp(arg.key, key, length) == 0) return &arg;
  }
  return nullptr;
}

inline HostCallArgs::InPlace* HostCallArgs::Slot(const char* key, Kind kind) {
  if (json_) return nullptr;
  if (count_ == kMaxInPlace) {
    Made();
    return nullptr;
  }
  InPlace& slot = in_place_[count_++];
  slot.key = key;
  slot.length = std::strlen(key);
  slot.kind = kind;
  return &slot;
}

inline bool HostCallArgs::Has(const char* key) const {
  return json_ ? Member(key) != nullptr : Find(key) != nullptr;
}

inline std::string_view HostCallArgs::Text(const char* key) const {
  if (json_) return TextOf(Member(key));
  const InPlace* arg = Find(key);
  if (arg == nullptr) return {};
  if (arg->kind == Kind::kText) return *arg->value.text;
  return arg->kind == Kind::kJson ? TextOf(arg->value.json) : std::string_view();
}

inline std::optional<double> HostCallArgs::Number(const char* key) const {
  if (json_) return NumberOf(Member(key));
  const InPlace* arg = Find(key);
  if (arg == nullptr) return std::nullopt;
  switch (arg->kind) {
    case Kind::kInt:
      return arg->value.i;
    case Kind::kUInt:
      return arg->value.u;
    case Kind::kUInt64:
      return static_cast<double>(arg->value.u64);
    case Kind::kReal:
      return arg->value.d;
    case Kind::kJson:
      return NumberOf(arg->value.json);
    case Kind::kBool:
    case Kind::kText:
      break;
  }
  return std::nullopt;
}

inline bool HostCallArgs::Flag(const char* key) const {
  if (json_) return FlagOf(Member(key));
  const InPlace* arg = Find(key);
  if (arg == nullptr) return false;
  if (arg->kind == Kind::kBool) return arg->value.b;
  return arg->kind == Kind::kJson && FlagOf(arg->value.json);
}
