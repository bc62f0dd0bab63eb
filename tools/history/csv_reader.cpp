/*
 * Turns the bytes of a descriptor into rows, pulling them through one fixed buffer that is
 * refilled when it runs empty. Next builds a row byte by byte, looks one byte ahead to tell a
 * doubled quote or a CRLF, and leaves quoted text to ReadQuoted. The first error is kept, so after
 * Next returns false the caller must ask error() whether the input ended or failed.
 */
#include "tools/history/csv_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace history {

bool CsvReader::Fill() {
  if (at_end_) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = std::string("cannot be read: ") + std::strerror(errno);
      read_failed_ = true;
    }
    // Set after a failed read too, so later calls do not touch the descriptor again.
    at_end_ = true;
    return false;
  }
}

int CsvReader::Peek() {
  if (begin_ == end_ && !Fill()) return -1;
  // Without the unsigned cast a byte 0xFF could come out as -1 and pass for the end.
  return static_cast<unsigned char>(buffer_[begin_]);
}

int CsvReader::Get() {
  if (++row_bytes_ > kMaxRowBytes) {
    if (error_.empty()) {
      error_ = "line " + std::to_string(row_line_) + ": a row longer than " +
               std::to_string(kMaxRowBytes / (1024 * 1024)) + " MiB";
    }
    return -1;
  }
  const int c = Peek();
  if (c >= 0) ++begin_;
  if (c == '\n') ++line_;
  return c;
}

void CsvReader::SkipByteOrderMark() {
  started_ = true;
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  if (Peek() == 0xEF && end_ - begin_ >= 3 && std::memcmp(&buffer_[begin_], kBom, 3) == 0) {
    begin_ += 3;
  }
}

bool CsvReader::ReadQuoted(std::string& field) {
  for (;;) {
    const int c = Get();
    if (c < 0) {
      if (error_.empty()) error_ = "line " + std::to_string(row_line_) + ": a quote is not closed";
      return false;
    }
    if (c != '"') {
      field += static_cast<char>(c);
    } else if (Peek() == '"') {
      Get();
      field += '"';
    } else {
      return true;
    }
  }
}

bool CsvReader::Next(std::vector<std::string>& fields) {
  fields.clear();
  if (!started_) SkipByteOrderMark();
  if (Peek() < 0) return false;
  row_line_ = line_;
  row_bytes_ = 0;
  std::string field;
  bool was_quoted = false;  // the field began with a quote, now closed
  for (;;) {
    const int c = Get();
    // Only a quote at the start of a field opens quoted text: in a"b it is kept as a character.
    if (c == '"' && field.empty() && !was_quoted) {
      was_quoted = true;
      if (!ReadQuoted(field)) return false;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      was_quoted = false;
    } else if (c < 0 || c == '\n' || (c == '\r' && Peek() == '\n')) {
      if (c == '\r') Get();
      // The end of the input closes a row as well, so the last line needs no line break.
      fields.push_back(std::move(field));
      return error_.empty();
    } else {
      field += static_cast<char>(c);
    }
  }
}

}  // namespace history
