#pragma once

// Reading settings members from the device configuration: absent and null
// mean the same, and scalars are read in their text form whatever their JSON
// type, so "5", 5 and " 5" all configure the same thing.

#include <optional>
#include <string>

#include <json/value.h>

namespace unidata {

// The member `key` of `object` when it exists and is not null, else nullptr.
// A value that is not an object has no members (jsoncpp would throw when
// asked for one).
inline const Json::Value* PresentMember(const Json::Value& object, const std::string& key) {
  if (!object.isObject()) return nullptr;
  const Json::Value* member = object.find(key.data(), key.data() + key.size());
  if (member == nullptr || member->isNull()) return nullptr;
  return member;
}

// A string unchanged, a number as its decimal text, a boolean as "true" or
// "false". Null, arrays and objects have no text form.
inline std::optional<std::string> TextForm(const Json::Value& value) {
  if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
  return std::nullopt;
}

// The text form of a present member; nothing when the member is absent, null
// or has no text form.
inline std::optional<std::string> MemberText(const Json::Value& object, const std::string& key) {
  const Json::Value* member = PresentMember(object, key);
  if (member == nullptr) return std::nullopt;
  return TextForm(*member);
}

}  // namespace unidata
