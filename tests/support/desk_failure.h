#pragma once

#include <optional>
#include <string>

#include "tools/desk/failure.h"

namespace testsupport {

// The failure a desk call throws, or nothing when it does its work.
template <typename Call>
std::optional<desk::Failure> FailureOf(Call&& call) {
  try {
    call();
  } catch (const desk::Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// Its message; empty when the call does its work.
template <typename Call>
std::string FailureText(Call&& call) {
  const std::optional<desk::Failure> failure = FailureOf(std::forward<Call>(call));
  return failure ? failure->what() : std::string();
}

}  // namespace testsupport
