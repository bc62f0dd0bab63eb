/*
 * Switches a call's arguments from in-place slots to one owned JSON object. Copying, Json() and
 * the writing operator[] all go through Made(), which builds that object on first use. Once json_
 * is set, reads consult it and ignore the slots. The static helpers that take a member pointer
 * serve the typed reads in both forms.
 */
#include "host/standin/host_call_args.h"

#include <cstring>
#include <utility>

HostCallArgs::HostCallArgs(const HostCallArgs& other)
    : json_(std::make_unique<Json::Value>(other.Json())) {}

HostCallArgs& HostCallArgs::operator=(const HostCallArgs& other) {
  if (this != &other) json_ = std::make_unique<Json::Value>(other.Json());
  return *this;
}

HostCallArgs::HostCallArgs(HostCallArgs&& other) noexcept = default;
HostCallArgs& HostCallArgs::operator=(HostCallArgs&& other) noexcept = default;
HostCallArgs::~HostCallArgs() = default;

// The slots and count_ stay as they were, because a set json_ takes precedence over them.
HostCallArgs& HostCallArgs::operator=(Json::Value object) {
  json_ = std::make_unique<Json::Value>(std::move(object));
  return *this;
}

Json::Value HostCallArgs::JsonOf(const InPlace& arg) {
  // Each kind as the JSON value its C++ type makes.
  switch (arg.kind) {
    case Kind::kInt:
      return Json::Value(arg.value.i);
    case Kind::kUInt:
      return Json::Value(arg.value.u);
    case Kind::kUInt64:
      return Json::Value(arg.value.u64);
    case Kind::kBool:
      return Json::Value(arg.value.b);
    case Kind::kReal:
      return Json::Value(arg.value.d);
    case Kind::kText:
      return Json::Value(*arg.value.text);
    case Kind::kJson:
      return *arg.value.json;
  }
  return Json::Value();
}

Json::Value& HostCallArgs::Made() const {
  if (!json_) {
    // Built aside, so json_ is set only once the object is complete.
    auto object = std::make_unique<Json::Value>(Json::objectValue);
    // Slot order matters: "id" added as 1 and then as 2 ends as 2, matching Find, which searches
    // from the last slot.
    for (std::size_t n = 0; n < count_; ++n) (*object)[in_place_[n].key] = JsonOf(in_place_[n]);
    json_ = std::move(object);
  }
  return *json_;
}

const Json::Value& HostCallArgs::Json() const { return Made(); }

const Json::Value& HostCallArgs::operator[](const char* key) const {
  if (!json_) {
    // An object passed in place is read where it lies.
    const InPlace* arg = Find(key);
    if (arg != nullptr && arg->kind == Kind::kJson) return *arg->value.json;
  }
  // Other kinds have no Json::Value to refer to, so the whole object is made here.
  return Json()[key];
}

Json::Value& HostCallArgs::operator[](const char* key) { return Made()[key]; }

const Json::Value* HostCallArgs::Member(const char* key) const {
  // json_ must already be set; the typed reads check it before calling.
  return json_->find(key, key + std::strlen(key));
}

std::string_view HostCallArgs::TextOf(const Json::Value* member) {
  const char* begin = nullptr;
  const char* end = nullptr;
  // The view points into the member's own text, so it lasts only while that member is unchanged.
  if (member == nullptr || !member->getString(&begin, &end)) return {};
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::optional<double> HostCallArgs::NumberOf(const Json::Value* member) {
  if (member == nullptr || !member->isNumeric()) return std::nullopt;
  return member->asDouble();
}

bool HostCallArgs::FlagOf(const Json::Value* member) {
  return member != nullptr && member->isBool() && member->asBool();
}
