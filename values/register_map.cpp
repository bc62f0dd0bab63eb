/*
 * Turns the text of a register map into a checked list of values, stopping at the first fault.
 * Parser goes line by line: a header opens a section, key lines are stored in it with their values
 * unchecked, and the next header or the end of the text closes it, which is when Finish checks the
 * values and appends the result to the map. A fault in a line goes through Fail, whose false
 * travels back up to Run and ends the parse. LoadRegisterMap puts the file read in front of
 * ParseRegisterMap, and both turn exceptions into error results.
 */
#include "values/register_map.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "values/map_file.h"

namespace values {

namespace {

// Read both ways: ReadType looks up the enum by its text, TypeName the text by its enum. A type
// added here also needs a look at RegisterWidth, which gives two registers to whatever is not u16
// or i16, and at the messages that spell out the list.
constexpr std::array<std::pair<const char*, ValueType>, 5> kTypes = {{
    {"u16", ValueType::kU16},
    {"i16", ValueType::kI16},
    {"u32", ValueType::kU32},
    {"i32", ValueType::kI32},
    {"f32", ValueType::kF32},
}};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Key accepts exactly these names and KeyList prints them in this order. Adding one only makes it
// legal; Finish or one of its helpers must also read it, or its value is dropped silently.
constexpr std::array<const char*, 7> kKeys = {"register", "type", "words",      "scale",
                                              "offset",   "unit", "description"};

std::string KeyList() {
  std::string list;
  for (const char* key : kKeys) list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

// Carriage return counts as blank, so a file with "\r\n" line ends parses like one with "\n". The
// result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsName(std::string_view name) {
  // The cast matters because the character functions are undefined for a negative char, which a
  // byte above 127 can be.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) != 0) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

// A plain decimal: digits with an optional fraction ("5.", ".5", "0.01"),
// an optional sign and an optional exponent ("1e3", "-2.5E-1"); and how many
// decimals its value has (0.25 has two). Nothing for any other text, and for
// a number beyond the double's range.
std::optional<std::pair<double, int>> Decimal(std::string_view text) {
  // Drops the digits at the front and returns how many there were. When nothing but digits is left
  // the search gives npos, which min turns into the whole length.
  const auto digits = [&text]() {
    const std::size_t n = std::min(text.size(), text.find_first_not_of("0123456789"));
    text.remove_prefix(n);
    return n;
  };
  const auto sign = [&text]() {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  };
  // The lambdas eat the front of text, so the whole number is copied first; strtod also needs the
  // terminating null that a view does not promise.
  const std::string copy(text);
  sign();
  const std::size_t whole = digits();
  std::size_t fraction = 0;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    fraction = digits();
  }
  // One side of the point may be empty but not both: "5." and ".5" pass, "." and "-" do not.
  if (whole == 0 && fraction == 0) return std::nullopt;
  long exponent = 0;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    const std::string_view signed_part = text;
    sign();
    if (digits() == 0) return std::nullopt;
    // Bounded, so that many digits do not overflow; strtod checks the range.
    const long read = std::strtol(std::string(signed_part).c_str(), nullptr, 10);
    exponent = std::clamp(read, -100000L, 100000L);
  }
  // Leftover text is refused here, such as the unit in "0.01 V" or the "x10" of "0x10", a form
  // strtod itself would take as hexadecimal.
  if (!text.empty()) return std::nullopt;
  // strtod sets errno on a range error but does not clear it, and the strtol above may have left
  // ERANGE behind.
  errno = 0;
  const double number = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(number)) return std::nullopt;
  // The exponent shifts the decimals: "-2.5E-1" has 1 - (-1) = 2, as in -0.25, while "1e3" gives 0
  // - 3, raised to 0. Written zeros count, so "0.10" has two.
  const long decimals = std::max(0L, static_cast<long>(fraction) - exponent);
  return std::make_pair(number, static_cast<int>(decimals));
}

// The keys of one section as given, with their lines, until the section is
// complete.
struct Section {
  std::string name;
  int line = 0;
  std::map<std::string, std::pair<std::string, int>> keys;  // key -> value, line
};

using KeyValue = std::pair<std::string, int>;  // a key's value and its line

// Good for one Run: the names seen, the open section and the result build up in the members. After
// a failure the result can still hold the values finished earlier, so its map counts only when ok
// is true.
class Parser {
 public:
  Parser(std::string name, int register_count)
      : name_(std::move(name)), last_register_(register_count - 1) {}

  RegisterMapResult Run(std::string_view text) {
    // Editors on some systems save a byte order mark, which no one sees.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    int line_number = 0;
    while (!text.empty() || line_number == 0) {
      const std::size_t end = text.find('\n');
      const std::string_view line = Trim(text.substr(0, end));
      // A last line without a newline leaves an empty view, which ends the loop; substr(npos + 1)
      // would wrap to 0 and read the same text again.
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++line_number;
      if (line.empty() || line.front() == ';' || line.front() == '#') continue;
      const bool taken = line.front() == '[' ? Header(line, line_number) : Key(line, line_number);
      if (!taken) return result_;
    }
    // No header follows the last section, so it is closed here; without this its value would be
    // missing.
    if (section_ && !Finish(*section_)) return result_;
    if (result_.map.values.empty()) {
      result_.error = name_ + ": no values (each value is a [name] section)";
      return result_;
    }
    result_.ok = true;
    return result_;
  }

 private:
  // Returns false so that a check can record its message and leave in one statement.
  bool Fail(int line, const std::string& what) {
    result_.ok = false;
    result_.error = name_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  // "[name]": the section before it is complete, a new one begins.
  bool Header(std::string_view line, int line_number) {
    // This also refuses a lone "[", so the line has at least two characters below and size() - 2
    // cannot wrap.
    if (line.back() != ']') return Fail(line_number, "a section header ends with ']'");
    // The earlier section is checked before the new name, so its faults are reported first, and
    // before section_ is overwritten.
    if (section_ && !Finish(*section_)) return false;
    const std::string value_name(Trim(line.substr(1, line.size() - 2)));
    if (!IsName(value_name)) {
      return Fail(line_number, "'" + value_name +
                                   "' is not a value name (letters, digits and '_', not "
                                   "starting with a digit)");
    }
    if (std::find(kFixedColumns.begin(), kFixedColumns.end(), value_name) != kFixedColumns.end()) {
      return Fail(line_number, "'" + value_name +
                                   "' is a column of every export (time, device, data_id); "
                                   "name the value otherwise");
    }
    if (!names_.insert(value_name).second) {
      return Fail(line_number, "a second value named '" + value_name + "'");
    }
    section_ = Section{value_name, line_number, {}};
    return true;
  }

  // "key = value" in the current section.
  bool Key(std::string_view line, int line_number) {
    // The first '=' splits the line, so a value may contain more of them, as a description might.
    // An empty value is stored too and left to the check of its key.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty()) {
      return Fail(line_number, "malformed line '" + std::string(line) +
                                   "' (expected [name], key = value, or a comment)");
    }
    const std::string key(Trim(line.substr(0, equals)));
    if (!section_) return Fail(line_number, "'" + key + "' comes before any [name] section");
    if (std::none_of(kKeys.begin(), kKeys.end(), [&key](const char* k) { return key == k; })) {
      return Fail(line_number, "unknown key '" + key + "' (keys: " + KeyList() + ")");
    }
    const std::string value(Trim(line.substr(equals + 1)));
    // emplace does not replace an existing entry; a repeated key is thus an error rather than the
    // last one winning.
    if (!section_->keys.emplace(key, std::make_pair(value, line_number)).second) {
      return Fail(line_number, "a second '" + key + "' in [" + section_->name + "]");
    }
    return true;
  }

  static const KeyValue* Find(const Section& section, const char* key) {
    const auto it = section.keys.find(key);
    return it == section.keys.end() ? nullptr : &it->second;
  }

  // A complete section becomes a value of the map.
  bool Finish(const Section& section) {
    MappedValue value;
    value.name = section.name;
    value.line = section.line;
    const KeyValue* type = Find(section, "type");
    // The order is needed: ReadType proves type is not null before it is dereferenced, and sets
    // value.type, from which the next two take the register width.
    if (!ReadType(section, type, value) || !ReadRegister(section, *type, value) ||
        !ReadWords(section, *type, value) || !ReadScaling(section, value)) {
      return false;
    }
    if (const auto* unit = Find(section, "unit")) value.unit = unit->first;
    if (const auto* description = Find(section, "description")) {
      value.description = description->first;
    }
    result_.map.values.push_back(std::move(value));
    return true;
  }

  bool ReadType(const Section& section, const KeyValue* type, MappedValue& value) {
    if (type == nullptr) {
      return Fail(section.line, "[" + section.name + "] has no type (u16, i16, u32, i32 or f32)");
    }
    const auto known = std::find_if(kTypes.begin(), kTypes.end(),
                                    [&type](const auto& t) { return type->first == t.first; });
    if (known == kTypes.end()) {
      return Fail(type->second,
                  "unknown type '" + type->first + "' (types: u16, i16, u32, i32, f32)");
    }
    value.type = known->second;
    return true;
  }

  bool ReadRegister(const Section& section, const KeyValue& type, MappedValue& value) {
    const KeyValue* reg = Find(section, "register");
    if (reg == nullptr) return Fail(section.line, "[" + section.name + "] has no register");
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(reg->first.c_str(), &end, 10);
    // The whole text must be consumed: "12.5" stops at the point and is refused. errno catches
    // numbers too large for long.
    if (reg->first.empty() || *end != '\0' || errno != 0) {
      return Fail(reg->second, "register '" + reg->first + "' is not a whole number");
    }
    if (number < 0 || number > last_register_) {
      return Fail(reg->second,
                  "register " + reg->first + " is outside 0.." + std::to_string(last_register_));
    }
    value.first_register = static_cast<int>(number);
    value.register_line = reg->second;
    // A 32-bit value also needs the next register: with 65536 registers the last is 65535, and a
    // u32 there gives 65535 + 2 - 1 = 65536, which is refused.
    if (value.first_register + RegisterWidth(value.type) - 1 > last_register_) {
      return Fail(reg->second, "[" + section.name + "] (" + type.first + ") at register " +
                                   reg->first + " needs registers " + reg->first + " and " +
                                   std::to_string(value.first_register + 1) +
                                   ", past the last register " + std::to_string(last_register_));
    }
    return true;
  }

  bool ReadWords(const Section& section, const KeyValue& type, MappedValue& value) {
    const KeyValue* words = Find(section, "words");
    // For a 16-bit type the key must be absent; Fail returns false, so the whole expression is
    // false when it is given.
    if (RegisterWidth(value.type) != 2) {
      return words == nullptr ||
             Fail(words->second, "words applies to 32-bit types only, not " + type.first);
    }
    if (words == nullptr) {
      return Fail(section.line, "[" + section.name + "] is " + type.first +
                                    " and needs words = high-first or words = low-first");
    }
    if (words->first != "high-first" && words->first != "low-first") {
      return Fail(words->second,
                  "words '" + words->first + "' is neither high-first nor low-first");
    }
    value.words = words->first == "high-first" ? WordOrder::kHighFirst : WordOrder::kLowFirst;
    return true;
  }

  bool ReadScaling(const Section& section, MappedValue& value) {
    // Each key is paired with the field it fills; a key not given leaves the field's default of 1
    // or 0.
    for (const auto& [key, target] :
         {std::make_pair("scale", &value.scale), std::make_pair("offset", &value.offset)}) {
      const KeyValue* given = Find(section, key);
      if (given == nullptr) continue;
      const auto decimal = Decimal(given->first);
      if (!decimal) {
        return Fail(given->second, std::string(key) + " '" + given->first +
                                       "' is not a plain decimal number (like 0.01 or -40)");
      }
      *target = decimal->first;
      // The larger count wins: scale 0.01 with offset -40 gives max(2, 0) = 2.
      value.decimals = std::max(value.decimals, decimal->second);
    }
    return true;
  }

  std::string name_;
  int last_register_;
  std::set<std::string> names_;
  // Empty until the first header, which is how Key notices a key that belongs to no section.
  std::optional<Section> section_;
  RegisterMapResult result_;
};

}  // namespace

int RegisterWidth(ValueType type) {
  return type == ValueType::kU16 || type == ValueType::kI16 ? 1 : 2;
}

const char* TypeName(ValueType type) {
  for (const auto& [name, known] : kTypes) {
    if (known == type) return name;
  }
  return "?";
}

RegisterMapResult ParseRegisterMap(std::string_view text, const std::string& name,
                                   int register_count) {
  // Called inside the host process: running out of memory is one more
  // reason the map cannot be taken, never an exception into the host.
  try {
    RegisterMapResult result = Parser(name, register_count).Run(text);
    if (result.ok) result.map.name = name;
    return result;
  } catch (const std::exception&) {
    return {false, {}, name + ": not enough memory to read the register map"};
  }
}

RegisterMapResult LoadRegisterMap(const std::string& path, int register_count) {
  try {
    MapFileText file = ReadMapFile(path);
    if (!file.ok) return {false, {}, std::move(file.error)};
    return ParseRegisterMap(file.bytes, path, register_count);
  } catch (const std::exception&) {
    return {false, {}, path + ": not enough memory to read the register map"};
  }
}

const MappedValue* FirstValueBeyond(const RegisterMap& map, int register_count) {
  for (const MappedValue& value : map.values) {
    // Adding the width gives the register count the value needs: a u32 at 99 needs 101, so it is
    // returned for a record of 100, while a u16 there fits.
    if (value.first_register + RegisterWidth(value.type) > register_count) return &value;
  }
  return nullptr;
}

}  // namespace values
