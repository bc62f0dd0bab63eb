#pragma once

#include <optional>
#include <string>

namespace desk {

// Number texts of the desk programs, alike in the tables, the CSV and the
// events file. Infinities are "inf" and "-inf", -0 stays "-0"; a NaN has no
// text.

// The shortest text that reads back as the same float, for a value of float
// precision ("23.4", not "23.399999618530273"); a number beyond the float
// range keeps the double's shortest text, as it is a finite number.
std::optional<std::string> FloatText(double number);

// The float's text when the number is exactly a float, the double's
// shortest text otherwise.
std::optional<std::string> NumberText(double number);

// A number text as a JSON value. JSON has no infinity and no NaN: an
// infinity is the string "inf" or "-inf", nothing (a NaN) is null.
std::string JsonValue(const std::optional<std::string>& text);

}  // namespace desk
