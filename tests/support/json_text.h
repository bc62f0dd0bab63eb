#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

namespace testsupport {

// A JSON text that a test wrote or a program under test printed; a text that
// does not parse fails the test and gives a null value.
inline Json::Value ParseJson(const std::string& text) {
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    ADD_FAILURE() << "not JSON: " << errors << "\n" << text;
    return Json::Value();
  }
  return value;
}

}  // namespace testsupport
