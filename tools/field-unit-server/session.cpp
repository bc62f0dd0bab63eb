#include "tools/field-unit-server/session.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "tools/desk/program_output.h"
#include "tools/field-unit-server/request.h"

namespace fieldunitserver {

Session::Session(boost::asio::ip::tcp::socket socket, int id, ServerState& state,
                 std::unique_ptr<RegisterImage> own, PendingWork::Token work)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      deadline_(socket_.get_executor()),
      id_(id),
      state_(state),
      answer_(state.registers(), state.capture(), std::move(own)),
      work_(std::move(work)) {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);  // a write that would wait is left to async_write
}

Session::~Session() { state_.Closed(id_); }

void Session::Start() {
  boost::asio::post(socket_.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
}

void Session::Close() {
  boost::asio::post(socket_.get_executor(), [self = shared_from_this()] { self->End(); });
}

void Session::End() {
  if (closed_) return;
  closed_ = true;
  ++wait_;
  timer_.cancel();
  ++deadline_wait_;
  deadline_armed_ = false;
  deadline_.cancel();
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void Session::WaitUntil(Clock::time_point when, std::function<void()> then) {
  const std::uint64_t wait = ++wait_;
  timer_.expires_at(when);
  timer_.async_wait([self = shared_from_this(), wait,
                     then = std::move(then)](const boost::system::error_code& error) {
    if (error || wait != self->wait_ || self->closed_) return;
    then();
  });
}

void Session::ReadRequest() {
  reader_.Restart();
  idle_deadline_ = Clock::now() + state_.options().idle_limit;
  ReadMore();
}

void Session::ReadMore() {
  if (closed_) return;
  // A client that sends a byte now and then holds its place no longer than
  // one that sends nothing.
  Clock::time_point deadline = idle_deadline_;
  if (reader_.started()) deadline = std::min(deadline, last_bytes_ + kRequestByteTimeout);
  read_deadline_ = deadline;
  reading_ = true;
  if (!deadline_armed_ || deadline_.expiry() > deadline) ArmDeadline(deadline);
  socket_.async_read_some(boost::asio::buffer(reader_.space(), reader_.wanted()),
                          [self = shared_from_this()](const boost::system::error_code& error,
                                                      std::size_t n) { self->Received(error, n); });
}

// The read's deadline timer is armed no later than the deadline and stays
// armed from request to request: when it expires early, it is armed again
// for what is left, so a request that comes in time costs no timer change.
void Session::ArmDeadline(Clock::time_point when) {
  const std::uint64_t wait = ++deadline_wait_;
  deadline_armed_ = true;
  deadline_.expires_at(when);
  deadline_.async_wait([self = shared_from_this(), wait](const boost::system::error_code& error) {
    if (wait != self->deadline_wait_) return;  // armed again since
    self->deadline_armed_ = false;
    if (error || self->closed_ || !self->reading_) return;  // no read waits: the next arms it
    if (Clock::now() < self->read_deadline_) {
      self->ArmDeadline(self->read_deadline_);
    } else {
      self->End();
    }
  });
}

void Session::Received(const boost::system::error_code& error, std::size_t n) {
  reading_ = false;  // the read's deadline is over
  if (error || closed_) {
    End();
    return;
  }
  last_bytes_ = Clock::now();
  switch (reader_.Received(n)) {
    case FrameReader::Progress::kPartial:
      ReadMore();
      return;
    case FrameReader::Progress::kBad:
      End();
      return;
    case FrameReader::Progress::kWhole:
      Handle();
      return;
  }
}

void Session::Handle() {
  const Request request = DecodeRequest(reader_.frame().data(), reader_.length(), id_, ++index_);
  const FaultDecision decision = DecideFaults(request, state_.Record(request), state_.options());
  switch (decision.action) {
    case FaultDecision::Action::kClose:
      End();
      return;
    case FaultDecision::Action::kIgnore:
      ReadRequest();
      return;
    case FaultDecision::Action::kAnswer:
      break;
  }
  if (decision.delay.count() > 0) {
    WaitUntil(Clock::now() + decision.delay,
              [this, request, decision] { Reply(request, decision); });
  } else {
    Reply(request, decision);
  }
}

void Session::Reply(const Request& request, const FaultDecision& decision) {
  try {
    out_ = answer_.Answer(reader_.frame(), reader_.length(), request, decision.exception);
  } catch (const std::exception& e) {
    desk::WriteLine(std::cerr,
                    "fieldsim: connection " + std::to_string(id_) + ": " + std::string(e.what()));
    out_.clear();
  }
  if (out_.empty()) {
    End();
    return;
  }
  gap_ = decision.dribble_gap;
  if (gap_.count() > 0) {
    sent_ = 0;
    SendNextByte();
    return;
  }
  // Sent at once from here when the socket takes it all, as it nearly
  // always does: no handler to wait for before the next request is read.
  boost::system::error_code failure;
  const std::size_t n = socket_.write_some(boost::asio::buffer(out_), failure);
  if (failure && failure != boost::asio::error::would_block) {
    End();
    return;
  }
  sent_ = failure ? 0 : n;
  if (sent_ == out_.size()) {
    ReadRequest();
    return;
  }
  boost::asio::async_write(
      socket_, boost::asio::buffer(out_.data() + sent_, out_.size() - sent_),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        if (error || self->closed_) {
          self->End();
        } else {
          self->ReadRequest();
        }
      });
}

// Each byte, the first included, after the gap.
void Session::SendNextByte() {
  WaitUntil(Clock::now() + gap_, [this] {
    boost::asio::async_write(
        socket_, boost::asio::buffer(out_.data() + sent_, 1),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
          if (error || self->closed_) {
            self->End();
          } else if (++self->sent_ < self->out_.size()) {
            self->SendNextByte();
          } else {
            self->ReadRequest();
          }
        });
  });
}

}  // namespace fieldunitserver
