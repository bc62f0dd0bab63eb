#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace history {

// Reads CSV (RFC 4180) from a descriptor one row at a time, so a file of any
// size takes the memory of a row: fields in double quotes may hold commas,
// doubled quotes and line breaks; rows end with CRLF or LF. A byte order
// mark before the first row is skipped. A row holds at most kMaxRowBytes.
class CsvReader {
 public:
  // Far above a row of every register of the largest record; a longer row
  // (a file without line breaks) is an error, not a reason to fill memory.
  static constexpr std::size_t kMaxRowBytes = 4U * 1024U * 1024U;

  explicit CsvReader(int fd) : fd_(fd) {}

  // The next row's fields; false at the end of the input, or when it cannot
  // be read or a quoted field is not closed, which error() then says.
  bool Next(std::vector<std::string>& fields);
  const std::string& error() const { return error_; }
  // The error is the system's (the input could not be read), not the CSV's.
  bool ReadFailed() const { return read_failed_; }
  // The line the last row began on, 1 for the first.
  std::size_t Line() const { return row_line_; }

 private:
  // The next byte; -1 at the end or on an error.
  int Get();
  int Peek();
  bool Fill();
  void SkipByteOrderMark();
  // A quoted field's text after its opening quote, to its closing one.
  bool ReadQuoted(std::string& field);

  int fd_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool started_ = false;
  std::size_t line_ = 1;
  std::size_t row_line_ = 0;
  std::size_t row_bytes_ = 0;
  std::string error_;
  bool read_failed_ = false;
};

}  // namespace history
