#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tools/field-unit-server/field_unit_server.h"
#include "tools/runner/endpoint.h"

namespace hostrunner {

// The built-in demonstration: the field-unit simulator inside this process
// on a free port of 127.0.0.1, and, unless the user brings a working
// directory, a temporary one holding the shipped example signal file.
class Demo {
 public:
  // Throws desk::Failure (status 1) when the simulator or the directory cannot
  // be made. With `make_workdir` false no directory is made.
  static std::unique_ptr<Demo> Start(bool make_workdir);
  ~Demo();  // stops the simulator, removes the directory
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  runner::Endpoint Unit() const;
  const std::filesystem::path& Workdir() const { return workdir_; }

  // The shipped example configuration and its name for messages.
  static std::string ConfigText();
  static std::string ConfigName();

 private:
  Demo() = default;

  std::unique_ptr<fieldunitserver::FieldUnitServer> server_;
  std::filesystem::path workdir_;
};

}  // namespace hostrunner
