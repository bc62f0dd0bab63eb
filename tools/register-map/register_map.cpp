/*
 * Reads a register map, an INI-like text of [name] sections with key = value lines, into a list of
 * checked values. LoadRegisterMap reads a bounded file and passes its text to ParseRegisterMap,
 * which runs a fresh Parser over it. Run walks the lines and collects one section's raw keys;
 * Finish checks them and appends the value once the next header or the end of the text shows the
 * section is complete. The first error ends the parse: Fail stores it in result_, which Run
 * returns, with the line number in front of the message.
 */
#include "tools/register-map/register_map.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "tools/register-map/record_view.h"

namespace registermap {

namespace {

// Read in both directions: Finish looks up the type by its text, TypeName the text by its type.
constexpr std::array<std::pair<const char*, ValueType>, 5> kTypes = {{
    {"u16", ValueType::kU16},
    {"i16", ValueType::kI16},
    {"u32", ValueType::kU32},
    {"i32", ValueType::kI32},
    {"f32", ValueType::kF32},
}};

// The keys Run accepts. Finish looks each one up by name, so a key added here alone would be
// accepted and then ignored.
constexpr std::array<const char*, 7> kKeys = {"register", "type", "words",      "scale",
                                              "offset",   "unit", "description"};

std::string KeyList() {
  std::string list;
  for (const char* key : kKeys) list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

// The result is a view into the caller's text, empty when the text is all blanks. Dropping '\r'
// lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) != 0) return false;
  // The cast matters: isalnum and isdigit are undefined for negative values, which a plain char
  // can hold for bytes above 127.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

// A plain decimal such as 0.01, -40 or +2.5, and how many decimals it has.
std::optional<std::pair<double, int>> Decimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  const auto all_digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  };
  // Digits may be missing before the point but not after it: ".5" passes, "5." and a lone "-" do
  // not. Exponents, "inf", "nan", a second sign and a second point all fail the digit test.
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  const std::string copy(text);
  // Trailing zeros count as decimals: "0.010" gives 0.01 with 3 decimals.
  return std::make_pair(std::strtod(copy.c_str(), nullptr), static_cast<int>(fraction.size()));
}

// The keys of one section as given, with their lines, until the section is
// complete.
struct Section {
  std::string name;
  int line = 0;
  std::map<std::string, std::pair<std::string, int>> keys;  // key -> value, line
};

// Good for one text only, since names_ and result_ fill up as Run goes.
class Parser {
 public:
  explicit Parser(std::string name) : name_(std::move(name)) {}

  RegisterMapResult Run(std::string_view text) {
    int line_number = 0;
    std::optional<Section> section;
    while (!text.empty() || line_number == 0) {
      const std::size_t end = text.find('\n');
      const std::string_view line = Trim(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++line_number;
      // Comments are recognised only at the start of a line. A ';' or '#' after a value is part of
      // that value, so "scale = 0.1 ; x" is refused as no decimal.
      if (line.empty() || line.front() == ';' || line.front() == '#') continue;
      if (line.front() == '[') {
        // A lone "[" fails here too, so the line has at least two characters when the brackets are
        // cut off below.
        if (line.back() != ']') return Fail(line_number, "a section header ends with ']'");
        // The previous section is checked before the new name, so errors come out in file order.
        // Finish has already put its error in result_.
        if (section && !Finish(*section)) return result_;
        const std::string value_name(Trim(line.substr(1, line.size() - 2)));
        if (!IsName(value_name)) {
          return Fail(line_number, "'" + value_name +
                                       "' is not a value name (letters, digits and '_', not "
                                       "starting with a digit)");
        }
        if (!names_.insert(value_name).second) {
          return Fail(line_number, "a second value named '" + value_name + "'");
        }
        section = Section{value_name, line_number, {}};
        continue;
      }
      // Only the first '=' splits the line, so a description may contain more of them.
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty()) {
        return Fail(line_number, "malformed line '" + std::string(line) +
                                     "' (expected [name], key = value, or a comment)");
      }
      const std::string key(Trim(line.substr(0, equals)));
      if (!section) return Fail(line_number, "'" + key + "' comes before any [name] section");
      // A misspelt key such as "ofset" stops the parse here; otherwise the value would quietly
      // keep its default offset.
      if (std::none_of(kKeys.begin(), kKeys.end(), [&key](const char* k) { return key == k; })) {
        return Fail(line_number, "unknown key '" + key + "' (keys: " + KeyList() + ")");
      }
      const std::string value(Trim(line.substr(equals + 1)));
      // emplace leaves an existing entry alone and reports false, which is how a repeated key is
      // noticed.
      if (!section->keys.emplace(key, std::make_pair(value, line_number)).second) {
        return Fail(line_number, "a second '" + key + "' in [" + section->name + "]");
      }
    }
    // The last section has no header after it to trigger its check.
    if (section && !Finish(*section)) return result_;
    if (result_.map.values.empty()) {
      result_.error = name_ + ": no values (each value is a [name] section)";
      return result_;
    }
    result_.ok = true;
    return result_;
  }

 private:
  // Values finished before the error stay in result_.map, so callers must look at ok before using
  // the map.
  RegisterMapResult Fail(int line, const std::string& what) {
    result_.ok = false;
    result_.error = name_ + ":" + std::to_string(line) + ": " + what;
    return result_;
  }

  // Appends the section's value to the map, or records an error and returns false. A missing key
  // is reported at the section header's line, a bad value at the line of its own key.
  bool Finish(const Section& section) {
    MappedValue value;
    value.name = section.name;
    value.line = section.line;
    const auto find = [&section](const char* key) -> const std::pair<std::string, int>* {
      const auto it = section.keys.find(key);
      return it == section.keys.end() ? nullptr : &it->second;
    };

    const auto* type = find("type");
    if (type == nullptr) {
      Fail(section.line, "[" + section.name + "] has no type (u16, i16, u32, i32 or f32)");
      return false;
    }
    const auto known = std::find_if(kTypes.begin(), kTypes.end(),
                                    [&type](const auto& t) { return type->first == t.first; });
    if (known == kTypes.end()) {
      Fail(type->second, "unknown type '" + type->first + "' (types: u16, i16, u32, i32, f32)");
      return false;
    }
    value.type = known->second;

    const auto* reg = find("register");
    if (reg == nullptr) {
      Fail(section.line, "[" + section.name + "] has no register");
      return false;
    }
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an older
    // error would be taken for this one.
    errno = 0;
    const long number = std::strtol(reg->first.c_str(), &end, 10);
    // An empty text needs its own test: strtol then stops at the terminator, just as it does after
    // a complete number.
    if (reg->first.empty() || *end != '\0' || errno != 0) {
      Fail(reg->second, "register '" + reg->first + "' is not a whole number");
      return false;
    }
    // Checked while still a long, so the narrowing to int below cannot change the number.
    if (number < 0 || number > kLastRegister) {
      Fail(reg->second,
           "register " + reg->first + " is outside 0.." + std::to_string(kLastRegister));
      return false;
    }
    value.first_register = static_cast<int>(number);
    const int width = RegisterWidth(value.type);
    // A 32-bit value also takes the following register, so it may start at kLastRegister - 1 at
    // the latest; a 16-bit one may sit on kLastRegister itself.
    if (value.first_register + width - 1 > kLastRegister) {
      Fail(reg->second, "[" + section.name + "] (" + type->first + ") at register " + reg->first +
                            " needs registers " + reg->first + " and " +
                            std::to_string(value.first_register + 1) + ", past the last register " +
                            std::to_string(kLastRegister));
      return false;
    }

    const auto* words = find("words");
    // Word order has no default for 32-bit types: a wrong guess would still decode, but to a wrong
    // number.
    if (width == 2) {
      if (words == nullptr) {
        Fail(section.line, "[" + section.name + "] is " + type->first +
                               " and needs words = high-first or words = low-first");
        return false;
      }
      if (words->first != "high-first" && words->first != "low-first") {
        Fail(words->second, "words '" + words->first + "' is neither high-first nor low-first");
        return false;
      }
      value.words = words->first == "high-first" ? WordOrder::kHighFirst : WordOrder::kLowFirst;
    } else if (words != nullptr) {
      Fail(words->second, "words applies to 32-bit types only, not " + type->first);
      return false;
    }

    // Both keys are optional, and an absent one leaves the default in MappedValue.
    for (const auto& [key, target] :
         {std::make_pair("scale", &value.scale), std::make_pair("offset", &value.offset)}) {
      const auto* given = find(key);
      if (given == nullptr) continue;
      const auto decimal = Decimal(given->first);
      if (!decimal) {
        Fail(given->second, std::string(key) + " '" + given->first +
                                "' is not a plain decimal number (like 0.01 or -40)");
        return false;
      }
      *target = decimal->first;
      // The larger count is enough to print integer types exactly: scale 0.01 with offset -40
      // keeps 2 decimals, so raw 2345 becomes 23.45 - 40 = -16.55.
      value.decimals = std::max(value.decimals, decimal->second);
    }
    if (const auto* unit = find("unit")) value.unit = unit->first;
    if (const auto* description = find("description")) value.description = description->first;
    result_.map.values.push_back(std::move(value));
    return true;
  }

  std::string name_;
  std::set<std::string> names_;
  RegisterMapResult result_;
};

}  // namespace

int RegisterWidth(ValueType type) {
  return type == ValueType::kU16 || type == ValueType::kI16 ? 1 : 2;
}

const char* TypeName(ValueType type) {
  // A linear search of the parser's own table, so the name returned is one a map file can use.
  for (const auto& [name, known] : kTypes) {
    if (known == type) return name;
  }
  return "?";
}

RegisterMapResult ParseRegisterMap(std::string_view text, const std::string& name) {
  return Parser(name).Run(text);
}

RegisterMapResult LoadRegisterMap(const std::string& path) {
  RegisterMapResult result;
  std::error_code ec;
  // With the error_code overload a missing file does not throw. It passes both type tests and is
  // reported by the failed open below.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) {
    result.error = path + ": is a directory, not a register map";
    return result;
  }
  // A FIFO would hold the program until a writer comes, and a device such
  // as /dev/zero never ends.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    result.error = path + ": not a regular file, so not a register map";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = path + ": cannot open the register map: " + std::strerror(errno);
    return result;
  }
  // One byte beyond the limit is requested, so an oversized file shows itself without being read
  // whole.
  std::string text(kMaxMapBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end early sets eof and fail but not bad, so a file shorter than the buffer is no
  // error; gcount gives its real length.
  if (in.bad()) {
    result.error = path + ": cannot read the register map";
    return result;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxMapBytes) {
    result.error = path + ": larger than " + std::to_string(kMaxMapBytes / 1024) +
                   " KiB, so not a register map";
    return result;
  }
  return ParseRegisterMap(text, path);
}

}  // namespace registermap
