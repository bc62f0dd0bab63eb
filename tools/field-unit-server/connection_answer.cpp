#include "tools/field-unit-server/connection_answer.h"

#include <modbus.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "tools/desk/write_all.h"

namespace fieldunitserver {

namespace {

std::system_error SystemError(const char* what) {
  return std::system_error(errno, std::generic_category(), std::string("fieldsim: ") + what);
}

}  // namespace

void ConnectionAnswer::ContextFree::operator()(modbus_t* ctx) const {
  modbus_free(ctx);  // does not close the socket
}

ConnectionAnswer::ConnectionAnswer(int fd, SharedRegisters& shared,
                                   std::unique_ptr<RegisterImage> own, const StopEvent& stop)
    : fd_(fd),
      shared_(shared),
      own_(own != nullptr),
      image_(own ? std::move(own) : std::make_unique<RegisterImage>(shared.count())),
      stop_(stop),
      // The address is never connected to: the context only answers.
      ctx_(modbus_new_tcp("127.0.0.1", 502)) {
  if (ctx_ == nullptr) throw SystemError("modbus_new_tcp");
  modbus_set_socket(ctx_.get(), fd_);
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
  modbus_set_socket(ctx_.get(), fd_);
  if (rc <= 0) return {};
  std::vector<std::uint8_t> bytes(MODBUS_TCP_MAX_ADU_LENGTH);
  // One answer fits in the pair's buffer, so it is all there already.
  const ssize_t n = recv(out.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

bool ConnectionAnswer::Reply(const AduBuffer& query, std::size_t length, const Request& request,
                             std::chrono::milliseconds gap) {
  const bool changes_shared = !own_ && request.function != MODBUS_FC_READ_HOLDING_REGISTERS;
  if (changes_shared) {
    const std::vector<std::uint8_t> answer =
        shared_.Locked([&](RegisterImage& image) { return Captured(query, length, image); });
    return !answer.empty() && Send(answer, gap);
  }
  if (!own_) shared_.CopyTo(*image_);  // a read answers from a copy: the lock is short
  if (gap.count() > 0) {
    const std::vector<std::uint8_t> answer = Captured(query, length, *image_);
    return !answer.empty() && Send(answer, gap);
  }
  return modbus_reply(ctx_.get(), query.data(), static_cast<int>(length), image_->mapping()) >= 0;
}

bool ConnectionAnswer::Send(const std::vector<std::uint8_t>& bytes,
                            std::chrono::milliseconds gap) const {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (gap.count() <= 0) return desk::WriteAll(fd_, text, desk::FdKind::kSocket) == text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (stop_.WaitOr(fd_, gap)) return false;
    if (desk::WriteAll(fd_, text.substr(i, 1), desk::FdKind::kSocket) != 1) return false;
  }
  return true;
}

bool ConnectionAnswer::Answer(const AduBuffer& query, std::size_t length, const Request& request,
                              const FaultDecision& decision) {
  if (decision.action == FaultDecision::Action::kClose) return false;
  if (decision.action == FaultDecision::Action::kIgnore) return true;
  if (decision.delay.count() > 0 && stop_.WaitOr(fd_, decision.delay)) return false;
  // libmodbus's own exception answers add 0x80 to the function code, which
  // loses the high bit of a code that has it, and its checks let a write
  // with fewer values than it claims through: it answers only requests
  // checked here first.
  const int exception = decision.exception != 0
                            ? decision.exception
                            : RequestException(query.data(), length, image_->count());
  if (exception != 0) return Send(ExceptionAnswer(query.data(), exception), decision.dribble_gap);
  return Reply(query, length, request, decision.dribble_gap);
}

}  // namespace fieldunitserver
