#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "tools/desk/failure.h"
#include "tools/desk/program_output.h"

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

// A program's step as its main runs it: the status it returns, or a
// failure printed on `err` in the program's voice and its status.
template <typename Call>
int StatusAsMain(const desk::ProgramOutput& voice, std::ostream& err, Call&& call) {
  try {
    return call();
  } catch (const desk::Failure& failure) {
    return voice.PrintFailure(err, failure);
  }
}

}  // namespace testsupport
