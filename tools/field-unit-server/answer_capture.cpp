#include "tools/field-unit-server/answer_capture.h"

#include <modbus.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "tools/desk/unique_fd.h"

namespace fieldunitserver {

namespace {

struct ContextFree {
  void operator()(modbus_t* ctx) const { modbus_free(ctx); }  // does not close the socket
};

}  // namespace

struct AnswerCapture::Catcher {
  std::unique_ptr<modbus_t, ContextFree> ctx;
  desk::UniqueFd in;   // the context's socket
  desk::UniqueFd out;  // where its answers are read back
};

// One made at once, which a loop run by one thread never goes beyond.
AnswerCapture::AnswerCapture() { Give(Make()); }
AnswerCapture::~AnswerCapture() = default;

std::unique_ptr<AnswerCapture::Catcher> AnswerCapture::Take() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<Catcher> catcher = std::move(free_.back());
      free_.pop_back();
      return catcher;
    }
  }
  return Make();
}

std::unique_ptr<AnswerCapture::Catcher> AnswerCapture::Make() {
  auto catcher = std::make_unique<Catcher>();
  // The address is never connected to: the context only answers.
  catcher->ctx.reset(modbus_new_tcp("127.0.0.1", 502));
  if (catcher->ctx == nullptr) {
    throw std::system_error(errno, std::generic_category(), "fieldsim: modbus_new_tcp");
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::system_error(errno, std::generic_category(), "fieldsim: socketpair");
  }
  catcher->in = desk::UniqueFd(pair[0]);
  catcher->out = desk::UniqueFd(pair[1]);
  modbus_set_socket(catcher->ctx.get(), catcher->in.get());
  return catcher;
}

void AnswerCapture::Give(std::unique_ptr<Catcher> catcher) {
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(catcher));
}

std::vector<std::uint8_t> AnswerCapture::Answer(const std::uint8_t* query, std::size_t length,
                                                modbus_mapping_t* mapping) {
  std::unique_ptr<Catcher> catcher = Take();
  const int rc = modbus_reply(catcher->ctx.get(), query, static_cast<int>(length), mapping);
  if (rc <= 0) return {};  // what it may have left in the pair goes with the catcher
  std::vector<std::uint8_t> bytes(MODBUS_TCP_MAX_ADU_LENGTH);
  // One answer fits in the pair's buffer, so it is all there already.
  const ssize_t n = recv(catcher->out.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
  if (n != rc) return {};  // not the whole answer: the catcher is not lent again
  bytes.resize(static_cast<std::size_t>(n));
  Give(std::move(catcher));
  return bytes;
}

}  // namespace fieldunitserver
