#include "tools/field-unit-server/connection_answer.h"

#include <modbus.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "tools/desk/unique_fd.h"

namespace fieldunitserver {

void ConnectionAnswer::ContextFree::operator()(modbus_t* ctx) const {
  modbus_free(ctx);  // does not close the socket
}

ConnectionAnswer::ConnectionAnswer(SharedRegisters& shared, std::unique_ptr<RegisterImage> own)
    : shared_(shared),
      own_(own != nullptr),
      image_(own ? std::move(own) : std::make_unique<RegisterImage>(shared.count())),
      // The address is never connected to: the context only answers.
      ctx_(modbus_new_tcp("127.0.0.1", 502)) {
  if (ctx_ == nullptr) {
    throw std::system_error(errno, std::generic_category(), "fieldsim: modbus_new_tcp");
  }
}

ConnectionAnswer::~ConnectionAnswer() = default;

std::vector<std::uint8_t> ConnectionAnswer::Captured(const AduBuffer& query, std::size_t length,
                                                     RegisterImage& image) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  const desk::UniqueFd in(pair[0]);
  const desk::UniqueFd out(pair[1]);
  modbus_set_socket(ctx_.get(), in.get());
  const int rc = modbus_reply(ctx_.get(), query.data(), static_cast<int>(length), image.mapping());
  modbus_set_socket(ctx_.get(), -1);
  if (rc <= 0) return {};
  std::vector<std::uint8_t> bytes(MODBUS_TCP_MAX_ADU_LENGTH);
  // One answer fits in the pair's buffer, so it is all there already.
  const ssize_t n = recv(out.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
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
