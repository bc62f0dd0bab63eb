/*
 * Reads a number out of a class name. PublishedDataId takes the device's run-time type, FromType
 * tries it and then its base classes, depth first, and FromName parses each mangled name; the
 * first match wins. All of it depends on a compiler that follows the Itanium C++ ABI.
 */
#include "tools/host-runner/published_data_id.h"

#include <cxxabi.h>

#include <charconv>
#include <string_view>
#include <typeinfo>

namespace runner {

namespace {

// "13UniDataDeviceI" RECORD BASE "Li" DATA_ID "E" "E" in the Itanium C++
// ABI's mangling of the template's class name; a negative id is "n" digits.
std::optional<std::int64_t> FromName(std::string_view name) {
  constexpr std::string_view kPrefix = "13UniDataDeviceI";
  constexpr std::string_view kSuffix = "EE";
  if (name.substr(0, kPrefix.size()) != kPrefix || name.size() < kPrefix.size() + kSuffix.size() ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  name.remove_suffix(kSuffix.size());
  // The id is the last argument, so the search runs from the end; a record type called "List"
  // would hold an earlier "Li". In "13UniDataDeviceI6Record4BaseLi42EE" the digits left are "42".
  const std::size_t literal = name.rfind("Li");
  if (literal == std::string_view::npos) return std::nullopt;
  std::string_view digits = name.substr(literal + 2);
  const bool negative = !digits.empty() && digits.front() == 'n';
  if (negative) digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::int64_t> FromType(const std::type_info& type) {
  if (const std::optional<std::int64_t> id = FromName(type.name())) return id;
  // The ABI describes a class with one plain base by the first of these types, and one with
  // several or virtual bases by the second. A class without bases matches neither and ends the
  // search.
  if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type))
    return FromType(*single->__base_type);
  if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
    for (unsigned int i = 0; i < multiple->__base_count; ++i) {
      if (const std::optional<std::int64_t> id = FromType(*multiple->__base_info[i].__base_type))
        return id;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> PublishedDataId(const VDeviceInterface& device) {
  return FromType(typeid(device));
}

}  // namespace runner
