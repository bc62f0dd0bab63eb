// How one connection answers its requests: from a register image of its own
// (a replay record is that connection's alone, so connections that overlap
// never read each other's records), or, without one, from the simulator's
// shared registers, which its writes then change. libmodbus builds the
// answer, caught into bytes (AnswerCapture) that the connection's session
// sends at its own pace; the shared registers are locked only while an
// answer that changes them is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/field-unit-server/answer_capture.h"
#include "tools/field-unit-server/modbus_frame.h"
#include "tools/field-unit-server/register_image.h"
#include "tools/field-unit-server/request.h"
#include "tools/field-unit-server/shared_registers.h"

namespace fieldunitserver {

class ConnectionAnswer {
 public:
  // `own`, when not null, the connection's own registers, as many as
  // `shared` has; answers are caught by `capture`.
  ConnectionAnswer(SharedRegisters& shared, AnswerCapture& capture,
                   std::unique_ptr<RegisterImage> own);
  ConnectionAnswer(const ConnectionAnswer&) = delete;
  ConnectionAnswer& operator=(const ConnectionAnswer&) = delete;

  // The bytes that answer `query` (`length` bytes, `request` decoded from
  // it): the exception answer `exception` when it is not 0, else the
  // normal answer or the exception the request itself earns. Empty when
  // no answer can be made (the connection is to end). Throws
  // std::system_error as AnswerCapture::Answer does.
  std::vector<std::uint8_t> Answer(const AduBuffer& query, std::size_t length,
                                   const Request& request, int exception);

 private:
  // The bytes libmodbus answers `query` with from `image`; empty when it
  // cannot.
  std::vector<std::uint8_t> Captured(const AduBuffer& query, std::size_t length,
                                     RegisterImage& image);

  SharedRegisters& shared_;
  AnswerCapture& capture_;
  const bool own_;  // image_ is the connection's own, not a copy of shared_
  std::unique_ptr<RegisterImage> image_;
};

}  // namespace fieldunitserver
