// The page's server on a loop of its own, over loopback: what it answers,
// and the clients it refuses or drops without the others noticing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "tests/live-page/http_client.h"
#include "tools/live-page/live_page.h"

namespace {

using livepage_test::HttpClient;
using livepage_test::Request;
using namespace std::chrono_literals;

// A page without a run, served on a free port.
class PageServerTest : public ::testing::Test {
 protected:
  // Must run before StatusOf or Round, since port_, host_ and page_ are set here. Port 0 asks the
  // system for a free port, so the real one has to be read back from Url().
  void Serve(livepage::SessionLimits limits = {}) {
    page_ = std::make_unique<livepage::LivePage>(io_, runner::Endpoint{"127.0.0.1", 0},
                                                 std::nullopt, "", limits);
    loop_ = std::thread([this] { io_.run(); });
    const std::string url = page_->Url();  // http://127.0.0.1:PORT/
    host_ = url.substr(7, url.size() - 8);
    port_ = static_cast<std::uint16_t>(std::stoi(host_.substr(host_.find(':') + 1)));
  }
  void TearDown() override {
    // The guard keeps run() from returning while the page is idle, and stop() ends it even with
    // connections still open. The join has to come before the members go, because destroying a
    // joinable std::thread terminates the program. A test that never called Serve has no thread to
    // join.
    work_.reset();
    io_.stop();
    if (loop_.joinable()) loop_.join();
  }

  // The first line of the answer to `request` on a new connection.
  std::string StatusOf(const std::string& request) {
    // An answer without a line end comes back whole, as find then gives npos. A connection closed
    // without an answer gives an empty string, which the tests below use as the sign of a silent
    // refusal.
    HttpClient client(port_);
    EXPECT_TRUE(client.Connected());
    client.Send(request);
    const std::string answer = client.Read(2000ms, "\r\n");
    return answer.substr(0, answer.find("\r\n"));
  }

  // Odd rounds pass false and even ones true, so Round(7) reports a failed round of device 0.
  void Round(long round) { page_->Feed().OnRound(0, round, round % 2 == 0, "no record"); }

  // Declared before the guard and the page, which both refer to it, so that it is destroyed after
  // them.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
      boost::asio::make_work_guard(io_);
  std::unique_ptr<livepage::LivePage> page_;
  std::thread loop_;  // the page's loop
  std::string host_;
  std::uint16_t port_ = 0;
};

TEST_F(PageServerTest, AnswersGetOfItsOwnFilesAndRefusesEveryOtherRequest) {
  Serve();
  // Longer than 8 KiB (8192 bytes) by itself, so it passes the limit both as a header's value and
  // as a path.
  const std::string big(9000, 'x');
  const struct {
    std::string request;
    std::string status;
  } cases[] = {
      {Request("GET", "/", host_), "HTTP/1.1 200 OK"},
      {Request("GET", "/page.js?v=1", host_), "HTTP/1.1 200 OK"},
      {Request("GET", "/page.css", host_), "HTTP/1.1 200 OK"},
      // No chart library in this page: the page shows numbers only.
      {Request("GET", "/chart.js", host_), "HTTP/1.1 404 Not Found"},
      {Request("GET", "/../etc/passwd", host_), "HTTP/1.1 404 Not Found"},
      {Request("POST", "/", host_, "Content-Length: 0\r\n"), "HTTP/1.1 405 Method Not Allowed"},
      {Request("DELETE", "/events", host_), "HTTP/1.1 405 Method Not Allowed"},
      {Request("HEAD", "/page.js", host_), "HTTP/1.1 405 Method Not Allowed"},
      {Request("GET", "/", "evil.example:80"), "HTTP/1.1 421 Misdirected Request"},
      {Request("GET", "/", "localhost:" + std::to_string(port_)),
       "HTTP/1.1 421 Misdirected Request"},
      {Request("GET", "/", ""), "HTTP/1.1 421 Misdirected Request"},
      {Request("GET", "/", host_, "X-Filler: " + big + "\r\n"),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {Request("GET", "/" + big, host_), "HTTP/1.1 431 Request Header Fields Too Large"},
      {Request("GET", "/", host_, "Content-Length: 5\r\n") + "hello",
       "HTTP/1.1 413 Payload Too Large"},
      {"NOT HTTP AT ALL\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    // Each case has its own connection, so a refusal that closes one cannot spoil the next. The
    // cut to 80 characters keeps the 9000-byte requests out of a failure's message.
    EXPECT_EQ(StatusOf(c.request), c.status) << c.request.substr(0, 80);
  }
}

TEST_F(PageServerTest, ThePageIsServedWithAPolicyThatRunsNoInlineScript) {
  Serve();
  HttpClient client(port_);
  client.Send(Request("GET", "/", host_));
  const std::string answer = client.Read(2000ms, "</html>");
  EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  // The semicolon right after 'self' shows that the directive ends there: an 'unsafe-inline'
  // behind it would let inline scripts run. The page must therefore load its script from a file,
  // as the next check asks.
  EXPECT_NE(answer.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(answer.find("<script src=\"/page.js\""), std::string::npos);
}

TEST_F(PageServerTest, AStreamGivesTheStateThenEachChange) {
  Serve();
  // Added before the client connects, so the device is already part of the snapshot.
  page_->Feed().OnDevice(0, {"<b>type</b>", "127.0.0.1:1502", 5156, ""});
  HttpClient client(port_);
  client.Send(Request("GET", "/events", host_));
  // A blank line ends an event. The headers end in CR LF CR LF, which holds no two line feeds in a
  // row, so this reads past them to the snapshot's end.
  const std::string first = client.Read(2000ms, "\n\n");
  EXPECT_NE(first.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(first.find("event: snapshot\ndata: {\"devices\":[{"), std::string::npos);
  // A hostile name travels as a JSON string, for the page to show as text.
  EXPECT_NE(first.find("\"type\":\"<b>type</b>\""), std::string::npos);
  Round(7);
  const std::string next = client.Read(2000ms, "\n\n");
  EXPECT_NE(next.find("event: device\ndata: {"), std::string::npos);
  EXPECT_NE(next.find("\"number\":7"), std::string::npos);
}

TEST_F(PageServerTest, ClientsPastTheLimitAreClosedAsTheyCome) {
  livepage::SessionLimits limits;
  limits.max_clients = 4;
  Serve(limits);
  std::vector<std::unique_ptr<HttpClient>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<HttpClient>(port_));
    held.back()->Send(Request("GET", "/events", host_));
    // Waiting for each answer makes sure that all four places are taken before the fifth client
    // connects.
    EXPECT_NE(held.back()->Read(2000ms, "\r\n\r\n").find("200 OK"), std::string::npos);
  }
  HttpClient over(port_);
  over.Send(Request("GET", "/", host_));
  EXPECT_EQ(over.Read(2000ms), "");
  EXPECT_TRUE(over.Closed());
  // A place freed is a place taken again.
  held.pop_back();
  std::string status;
  // The server learns of the closed connection on its own loop, so the place may not be free at
  // once. An empty status means refused again, and any other answer ends the tries.
  for (int tries = 0; tries < 50 && status.empty(); ++tries) {
    status = StatusOf(Request("GET", "/page.css", host_));
    if (status.empty()) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

TEST_F(PageServerTest, AStreamClientThatReadsNothingIsDroppedAndTheOthersFollowOn) {
  livepage::SessionLimits limits;
  limits.max_queued_events = 8;
  limits.write_timeout = 500ms;
  Serve(limits);
  page_->Feed().OnDevice(0, {std::string(256 * 1024, 't'), "127.0.0.1:1502", 1, ""});
  HttpClient stuck(port_, 4096);
  stuck.Send(Request("GET", "/events", host_));
  HttpClient reader(port_);
  reader.Send(Request("GET", "/events", host_));
  ASSERT_NE(reader.Read(2000ms, "\n\n").find("snapshot"), std::string::npos);
  // Each event carries the long type: 10 MiB in all, past what the
  // kernel's buffers take in for the stuck client.
  for (long round = 1; round <= 40; ++round) {
    Round(round);
    // The reader takes each event before the next is made, so its own queue stays short. The comma
    // makes the number whole: without it, round 4 would also match 40.
    ASSERT_NE(reader.Read(2000ms, "\"number\":" + std::to_string(round) + ",").size(), 0u)
        << "round " << round;
  }
  // What the kernel held is read, then the end: the server let it go.
  EXPECT_TRUE(stuck.ReadToClose(2000ms, 64u << 20));
  Round(41);
  EXPECT_NE(reader.Read(2000ms, "\"number\":41,").find("\"number\":41,"), std::string::npos);
}

TEST_F(PageServerTest, ARequestNeverFinishedIsDroppedAtItsTimeLimit) {
  livepage::SessionLimits limits;
  limits.read_timeout = 300ms;
  Serve(limits);
  HttpClient slow(port_);
  // The Host line has no end, so the request stays incomplete however long the server waits.
  slow.Send("GET / HTTP/1.1\r\nHost: ");
  // The wait is ten times the server's limit, and the connection ends without a status line.
  EXPECT_EQ(slow.Read(3000ms), "");
  EXPECT_TRUE(slow.Closed());
}

}  // namespace
