// The register-map parser over any text, and every value of a map that
// parses decoded and printed from any record. Nothing may throw or crash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tools/register-map/record_view.h"
#include "tools/register-map/value_report.h"
#include "tools/register-map/value_text.h"
#include "values/register_map.h"

// A record of 182 registers; the map's values must lie in them.
constexpr int kRegisters = 182;

// The input is the map text, then optionally a NUL byte and the record's
// bytes (the rest of the record zero).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const values::RegisterMapResult result =
      values::ParseRegisterMap(input.substr(0, nul), "map.ini", kRegisters);
  if (!result.ok) return 0;
  std::array<unsigned char, registermap::RecordLayout::kMinSize + 2 * kRegisters> bytes{};
  if (nul != std::string_view::npos) {
    const std::string_view record = input.substr(nul + 1, bytes.size());
    std::memcpy(bytes.data(), record.data(), record.size());
  }
  const auto view = registermap::RecordView::Of(bytes.data(), bytes.size());
  for (const values::MappedValue& value : result.map.values) {
    registermap::ValueText(value, *view);
  }
  registermap::ValueTable(result.map, 0, *view);
  registermap::ValuesJson(result.map, *view);
  return 0;
}
