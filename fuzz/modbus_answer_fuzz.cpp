// What the field unit answers, over a whole poll round: the input is the
// byte stream a loopback peer sends on the round's connection, all of it at
// once, then the end of the stream. A round publishes only when the stream
// holds nine well-formed answers to the nine requests, and then exactly
// their registers; otherwise it stops at the first bad answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <json/value.h>

#include "host/standin/host_observer.h"
#include "plugin/meltrix7c_1.h"
#include "plugin/meltrix7c_1_data.h"
#include "unidata/unique_fd.h"

namespace {

constexpr std::size_t kMaxStream = 8192;  // well inside a loopback socket buffer
constexpr std::size_t kRequestSize = 12;  // read holding registers, TCP framing
constexpr std::size_t kBlocks = sizeof kRegisterBlocks / sizeof kRegisterBlocks[0];

struct ReceivedRequest {
  int transaction, protocol, length, unit, function, start, count;
};

// One listening socket on 127.0.0.1 for the whole run; each connection gets
// the stream of the current input, then its requests are collected until
// the round closes the connection.
class AnswerPeer {
 public:
  AnswerPeer() {
    listen_fd_ = unidata::UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int stop[2] = {-1, -1};
    if (!listen_fd_ || pipe2(stop, O_CLOEXEC) != 0) std::abort();
    stop_read_ = unidata::UniqueFd(stop[0]);
    stop_write_ = unidata::UniqueFd(stop[1]);
    if (bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_.get(), 4) != 0 ||
        getsockname(listen_fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AnswerPeer() {
    stop_write_.Reset();  // the server thread sees the end and returns
    thread_.join();
  }
  AnswerPeer(const AnswerPeer&) = delete;
  AnswerPeer& operator=(const AnswerPeer&) = delete;

  std::uint16_t port() const { return port_; }

  void Load(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_.assign(data, data + size);
    requests_.clear();
    connections_ = 0;
  }
  // The requests of the round's connection once it has ended; false when it
  // did not end in time.
  bool Finished(std::vector<std::uint8_t>& requests, int& connections) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended = done_.wait_for(lock, std::chrono::seconds(10), [this] { return !busy_; });
    requests = requests_;
    connections = connections_;
    return ended;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      unidata::UniqueFd connection(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) continue;
      const int fd = connection.get();
      std::vector<std::uint8_t> stream;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = true;
        ++connections_;
        stream = stream_;
      }
      if (!stream.empty()) send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      std::vector<std::uint8_t> requests;
      // Bounded: the round closes its end within its own time-outs.
      for (int waits = 0; waits < 100; ++waits) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 100) == 0) continue;
        std::uint8_t chunk[512];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        requests.insert(requests.end(), chunk, chunk + n);
      }
      connection.Reset();
      std::lock_guard<std::mutex> lock(mutex_);
      requests_ = requests;
      busy_ = false;
      done_.notify_all();
    }
  }

  unidata::UniqueFd listen_fd_;
  unidata::UniqueFd stop_read_;
  unidata::UniqueFd stop_write_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  bool busy_ = false;
  int connections_ = 0;
  std::vector<std::uint8_t> stream_;
  std::vector<std::uint8_t> requests_;
  std::thread thread_;
};

// The records the device publishes, installed for one round.
class PublishedRecords : public HostObserver {
 public:
  PublishedRecords() : previous_(SetHostObserver(this)) {}
  ~PublishedRecords() override { SetHostObserver(previous_); }
  PublishedRecords(const PublishedRecords&) = delete;
  PublishedRecords& operator=(const PublishedRecords&) = delete;
  // The round runs on the calling thread: no lock needed.
  void OnHostCall(const HostCall& call) override {
    if (call.name == "SendSP") records.push_back(call.bytes);
  }
  std::vector<std::vector<unsigned char>> records;

 private:
  HostObserver* previous_;
};

// Ends the run, saying which rule the input broke.
void Require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

unsigned Be16(const std::uint8_t* at) { return static_cast<unsigned>(at[0]) << 8U | at[1]; }

enum class Answer {
  kBad,       // does not tie to its request or frame its registers
  kDoubtful,  // ties and frames, but a header field is off
  kGood,
};

// The answer to read `k` (0-based) at `at`, which then moves past it when it
// is not bad. The transaction, the function and the byte count tie an answer
// to its request and frame its registers: a round must fail on a bad one.
// libmodbus 3.1.6 checks the protocol id only partly and the length field and
// the unit id not at all, so a round may fail on a doubtful answer or take it.
Answer TakeAnswer(const std::vector<std::uint8_t>& stream, std::size_t& at, std::size_t k,
                  unsigned transaction, unsigned unit) {
  const std::size_t count = static_cast<std::size_t>(kRegisterBlocks[k].count);
  const std::size_t size = 9 + 2 * count;
  if (stream.size() - at < size) return Answer::kBad;
  const std::uint8_t* answer = stream.data() + at;
  if (Be16(answer) != transaction || answer[7] != 3 || answer[8] != 2 * count) return Answer::kBad;
  at += size;
  const bool header_right =
      Be16(answer + 2) == 0 && Be16(answer + 4) == 3 + 2 * count && answer[6] == unit;
  return header_right ? Answer::kGood : Answer::kDoubtful;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxStream) return 0;
  static AnswerPeer peer;
  peer.Load(data, size);
  const std::vector<std::uint8_t> stream(data, data + size);

  PublishedRecords host;
  meltrix7c_1 device;
  Json::Value config(Json::objectValue);
  config["data_id"] = kMeltrix7c1DataId;
  config["ip"] = "127.0.0.1";
  config["port"] = peer.port();
  device.Init({}, 0, config);
  device.RefreshStatus();

  std::vector<std::uint8_t> requests;
  int connections = 0;
  Require(peer.Finished(requests, connections) && connections == 1, "one connection per round");

  // The requests: the register map in order, each on the next transaction.
  Require(requests.size() % kRequestSize == 0, "whole requests");
  const std::size_t made = requests.size() / kRequestSize;
  Require(made >= 1 && made <= kBlocks, "one to nine reads");
  const unsigned first_transaction = Be16(requests.data());
  const unsigned unit = requests[6];
  for (std::size_t k = 0; k < made; ++k) {
    const std::uint8_t* request = requests.data() + k * kRequestSize;
    if (Be16(request) != ((first_transaction + k) & 0xFFFFU) || Be16(request + 2) != 0 ||
        Be16(request + 4) != 6 || request[6] != unit || request[7] != 3 ||
        Be16(request + 8) != static_cast<unsigned>(kRegisterBlocks[k].start) ||
        Be16(request + 10) != static_cast<unsigned>(kRegisterBlocks[k].count))
      Require(false, "the register map in order");
  }

  // The answers the stream holds, in order, up to the first bad one.
  std::vector<Answer> answers;
  std::size_t at = 0;
  while (answers.size() < kBlocks && (answers.empty() || answers.back() != Answer::kBad)) {
    answers.push_back(TakeAnswer(stream, at, answers.size(),
                                 (first_transaction + answers.size()) & 0xFFFFU, unit));
  }
  const bool all_good =
      answers.size() == kBlocks && answers.back() == Answer::kGood &&
      std::find(answers.begin(), answers.end(), Answer::kDoubtful) == answers.end();
  const bool any_bad = answers.back() == Answer::kBad;

  const std::vector<std::vector<unsigned char>>& sent = host.records;
  Require(made <= answers.size(), "no read after a bad answer");
  if (sent.empty()) {
    Require(!all_good, "nine good answers publish");
    // The round stopped at the read whose answer was bad or doubtful.
    Require(answers[made - 1] != Answer::kGood, "no failed read on a good answer");
    return 0;
  }
  Require(!any_bad && sent.size() == 1 && made == kBlocks, "published once, after nine answers");
  const std::vector<unsigned char>& record = sent[0];
  Require(record.size() == sizeof(meltrix7c_1_Data_t), "a whole record");
  at = 0;
  for (const RegisterBlock& block : kRegisterBlocks) {
    for (int i = 0; i < block.count; ++i) {
      std::uint16_t held = 0;
      std::memcpy(&held, record.data() + block.offset + 2 * static_cast<std::size_t>(i),
                  sizeof held);
      Require(held == Be16(stream.data() + at + 9 + 2 * static_cast<std::size_t>(i)),
              "exactly the registers answered");
    }
    at += 9 + 2 * static_cast<std::size_t>(block.count);
  }
  return 0;
}
