#include "tools/field-unit-server/connection_answer.h"

#include <modbus.h>

#include <utility>

namespace fieldunitserver {

ConnectionAnswer::ConnectionAnswer(SharedRegisters& shared, AnswerCapture& capture,
                                   std::unique_ptr<RegisterImage> own)
    : shared_(shared),
      capture_(capture),
      own_(own != nullptr),
      image_(own ? std::move(own) : std::make_unique<RegisterImage>(shared.count())) {}

std::vector<std::uint8_t> ConnectionAnswer::Captured(const AduBuffer& query, std::size_t length,
                                                     RegisterImage& image) {
  return capture_.Answer(query.data(), length, image.mapping());
}

std::vector<std::uint8_t> ConnectionAnswer::Answer(const AduBuffer& query, std::size_t length,
                                                   const Request& request, int exception) {
  // libmodbus's own exception answers add 0x80 to the function code, which
  // loses the high bit of a code that has it, and its checks let a write
  // with fewer values than it claims through: it answers only requests
  // checked here first.
  if (exception == 0) exception = RequestException(query.data(), length, image_->count());
  if (exception != 0) return ExceptionAnswer(query.data(), exception);
  if (!own_ && request.function != MODBUS_FC_READ_HOLDING_REGISTERS) {
    return shared_.Locked([&](RegisterImage& image) { return Captured(query, length, image); });
  }
  if (!own_) shared_.CopyTo(*image_);  // a read answers from a copy: the lock is short
  return Captured(query, length, *image_);
}

}  // namespace fieldunitserver
