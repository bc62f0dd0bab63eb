// Collects Modbus TCP requests from the bytes of a connection as they come,
// framed by the MBAP header's length. It asks for no more bytes than the
// request still lacks, so that it never takes a byte of the next one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "tools/field-unit-server/modbus_frame.h"

namespace fieldunitserver {

// The longest pause inside one request, as libmodbus's default byte time-out.
constexpr std::chrono::milliseconds kRequestByteTimeout{500};

class FrameReader {
 public:
  FrameReader() { Restart(); }

  // Forgets the request so far: the next bytes begin a new one.
  void Restart();
  // Where the next bytes go, and how many of them at most.
  std::uint8_t* space() { return adu_.data() + have_; }
  std::size_t wanted() const { return want_ - have_; }

  enum class Progress {
    kPartial,  // more bytes to come
    kWhole,    // frame() holds the request, length() bytes long
    kBad,      // the header gives a length no request has: the connection is to end
  };
  // `n` bytes (at most wanted()) came into space().
  Progress Received(std::size_t n);

  bool started() const { return have_ > 0; }  // a byte of the request came
  const AduBuffer& frame() const { return adu_; }
  std::size_t length() const { return have_; }

 private:
  AduBuffer adu_{};
  std::size_t have_ = 0;
  std::size_t want_ = kMbapLength;
};

}  // namespace fieldunitserver
