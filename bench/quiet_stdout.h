#pragma once

// The plug-in's lines are not what a benchmark measures: standard output is
// kept in a buffer while one of these lives.

#include <iostream>
#include <sstream>

namespace bench {

class QuietStdout {
 public:
  QuietStdout() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(saved_); }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

}  // namespace bench
