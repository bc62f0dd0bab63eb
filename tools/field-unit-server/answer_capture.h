// Catches the bytes libmodbus answers a query with. modbus_reply only
// writes through its context's socket, so each catcher is a context whose
// socket is one end of a socket pair kept open, and the answer is read
// back from the other end. Catchers are kept and lent out, one per answer
// being built at the same moment (one per thread that runs the loop), so
// an answer costs no descriptors of its own and a silent connection none
// at all. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct _modbus;
struct _modbus_mapping_t;

namespace fieldunitserver {

class AnswerCapture {
 public:
  // Throws std::system_error as Answer does.
  AnswerCapture();
  ~AnswerCapture();
  AnswerCapture(const AnswerCapture&) = delete;
  AnswerCapture& operator=(const AnswerCapture&) = delete;

  // The bytes libmodbus answers `query` (`length` bytes) with from
  // `mapping`; empty when it cannot. Throws std::system_error when no
  // catcher can be made (no context or no socket pair).
  std::vector<std::uint8_t> Answer(const std::uint8_t* query, std::size_t length,
                                   _modbus_mapping_t* mapping);

 private:
  struct Catcher;
  std::unique_ptr<Catcher> Take();  // a free one, or a new one
  static std::unique_ptr<Catcher> Make();
  void Give(std::unique_ptr<Catcher> catcher);

  std::mutex mutex_;  // guards free_
  std::vector<std::unique_ptr<Catcher>> free_;
};

}  // namespace fieldunitserver
