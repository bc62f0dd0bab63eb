/*
 * Joins the listener, the shared state, the sessions and the once-a-second ticker into one server.
 * A connection passes from the Listener to Core::Admit, which counts it, may fetch registers of
 * its own for it, and lists its Session before starting it. Sessions and pending waits hold
 * PendingWork tokens, and Stop and the destructor wait for those except on the loop's own thread.
 * Most public methods only forward to ServerState or its registers; SetFaults also switches the
 * port.
 */
#include "tools/field-unit-server/field_unit_server.h"

#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "tools/desk/program_output.h"
#include "tools/field-unit-server/listener.h"
#include "tools/field-unit-server/pending_work.h"
#include "tools/field-unit-server/register_image.h"
#include "tools/field-unit-server/server_state.h"
#include "tools/field-unit-server/session.h"

namespace fieldunitserver {

namespace {

using boost::asio::ip::tcp;

// Guards every wait for handlers: a loop thread that blocked here could be the very one that has
// to run them.
bool OnLoop(boost::asio::io_context& io) { return io.get_executor().running_in_this_thread(); }

}  // namespace

// Member order matters. own_io comes first and so is destroyed after the sockets and timers that
// use it; the listener comes after work and state because it starts accepting in its constructor,
// and its callback uses both.
struct FieldUnitServer::Core {
  // The options are moved into state, so the listener's arguments are read back from there.
  Core(boost::asio::io_context& loop, Options options, std::unique_ptr<boost::asio::io_context> own)
      : own_io(std::move(own)),
        io(loop),
        state(std::move(options)),
        ticker(boost::asio::make_strand(io)),
        listener(io, ListenAddress(state.options()), state.options().port,
                 state.options().faults.refuse_connections, work,
                 [this](tcp::socket socket) { Admit(std::move(socket)); }) {}

  // Serves `socket`, or closes it: over max_connections, nothing left to
  // replay, or no session to be had.
  void Admit(tcp::socket socket);
  void StartTicker();  // with Options::changing
  void Tick(PendingWork::Token token);
  void Stop();

  const std::unique_ptr<boost::asio::io_context> own_io;  // null on the caller's
  boost::asio::io_context& io;
  PendingWork work;  // before what its tokens are held for
  ServerState state;
  boost::asio::steady_timer ticker;  // on a strand of its own
  bool ticking = true;               // on the ticker's strand
  Listener listener;

  std::mutex faults_mutex;  // serialises SetFaults(), so the port follows the last
  std::mutex stop_mutex;    // serialises Stop()
  bool stopped = false;
  // Keeps run() from returning while nothing is pending, as when the port refuses and no session
  // is open. Empty on the caller's loop.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
  std::vector<std::thread> threads;  // running own_io
};

void FieldUnitServer::Core::Admit(tcp::socket socket) {
  // A non-zero id counts as open from here on, so each return before a Session exists must give it
  // back with state.Closed().
  const int id = state.Admit();
  if (id == 0) return;  // rejected: closed at once
  const Options& options = state.options();
  bool serve = options.per_connection == nullptr;
  std::unique_ptr<RegisterImage> own;
  // An exception leaves serve false, so a failed allocation or a failed ForConnection ends in the
  // same unanswered close as a replay that has run out.
  try {
    if (!serve) {
      own = std::make_unique<RegisterImage>(options.register_count);
      serve = options.per_connection->ForConnection(
          id, own->data(), static_cast<std::size_t>(options.register_count));
    }
  } catch (const std::exception& e) {
    desk::WriteLine(std::cerr, std::string("fieldsim: no registers for a connection: ") + e.what());
  }
  if (!serve) {  // nothing left to serve: closed unanswered
    state.Closed(id);
    return;
  }
  std::shared_ptr<Session> session;
  try {
    session = std::make_shared<Session>(std::move(socket), id, state, std::move(own), work.Hold());
  } catch (const std::exception& e) {
    desk::WriteLine(std::cerr, std::string("fieldsim: cannot serve a connection: ") + e.what());
    state.Closed(id);
    return;
  }
  // Listed before it starts, so that CloseConnections and Stop see it; a
  // session refused at Stop closes as it is destroyed.
  if (state.Serve(id, session)) session->Start();
}

void FieldUnitServer::Core::StartTicker() {
  if (!state.options().changing) return;
  // Sets the expiry to now, because Tick adds its second to the last expiry; the first count-up
  // thus comes one second after the start.
  ticker.expires_after(std::chrono::seconds(0));
  Tick(work.Hold());
}

void FieldUnitServer::Core::Tick(PendingWork::Token token) {
  // Counts from the previous deadline, not from now, so lateness does not add up: a tick due at
  // 1.0 s but handled at 1.2 s is still followed by one due at 2.0 s.
  ticker.expires_at(ticker.expiry() + std::chrono::seconds(1));
  ticker.async_wait([this, token = std::move(token)](const boost::system::error_code& error) {
    // Cancelling cannot call back a handler that is already queued with success, so the flag is
    // checked as well as the error.
    if (error || !ticking) return;  // cancelled by Stop
    state.registers().Tick();
    Tick(token);
  });
}

void FieldUnitServer::Core::Stop() {
  // Held to the end, so a second caller on another thread returns only after the first has
  // finished stopping.
  const std::lock_guard<std::mutex> stop_lock(stop_mutex);
  if (stopped) return;
  stopped = true;
  // Comes before the sessions are listed: a connection admitted from now on is refused by Serve,
  // where it could otherwise slip past the loop below.
  state.Stopping();
  listener.Close();  // no new connections now
  // Posted because the flag and the timer belong to the ticker's strand, and Stop may run on any
  // thread.
  boost::asio::post(ticker.get_executor(), [this] {
    ticking = false;
    ticker.cancel();
  });
  for (const std::shared_ptr<Session>& session : state.Sessions()) session->Close();
  if (!OnLoop(io)) work.WaitNone();
  if (own_io) {
    // Without this, run() would not return and the joins below would not end.
    guard.reset();
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }
  state.Stopped();
}

FieldUnitServer::FieldUnitServer(Options options) {
  auto own = std::make_unique<boost::asio::io_context>(kOwnThreads);
  // Kept apart because own is handed over to Core, while the guard and the threads still need the
  // loop.
  boost::asio::io_context* const io = own.get();
  core_ = std::make_unique<Core>(*io, std::move(options), std::move(own));
  core_->guard.emplace(io->get_executor());
  try {
    for (int i = 0; i < kOwnThreads; ++i) core_->threads.emplace_back([io] { io->run(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // ends the process, so the threads already started are joined here.
    Stop();
    throw;
  }
  core_->StartTicker();
}

// No threads and no guard here: nothing is accepted until the caller runs io.
FieldUnitServer::FieldUnitServer(boost::asio::io_context& io, Options options)
    : core_(std::make_unique<Core>(io, std::move(options), nullptr)) {
  core_->StartTicker();
}

FieldUnitServer::~FieldUnitServer() {
  Stop();
  // An earlier Stop() from a handler on the loop returned without waiting, and a later one returns
  // at once, so the wait is made up for here before Core goes away.
  if (!OnLoop(core_->io)) core_->work.WaitNone();
}

std::uint16_t FieldUnitServer::port() const { return core_->listener.port(); }

const std::string& FieldUnitServer::bind_address() const { return core_->state.options().bind; }

void FieldUnitServer::SetFaults(const Faults& faults) {
  const std::lock_guard<std::mutex> lock(core_->faults_mutex);
  const bool refuse_before = core_->state.faults().refuse_connections;
  core_->state.SetFaults(faults);
  // The faults are stored before the port is touched. If Listen() throws they stay in force, and a
  // repeated call with the same value returns here while the listener keeps retrying.
  if (faults.refuse_connections == refuse_before) return;
  if (faults.refuse_connections) {
    core_->listener.Refuse();
  } else {
    core_->listener.Listen();
  }
}

Faults FieldUnitServer::faults() const { return core_->state.faults(); }

std::vector<Request> FieldUnitServer::Requests() const { return core_->state.Requests(); }

std::size_t FieldUnitServer::RequestCount() const { return core_->state.RequestCount(); }

void FieldUnitServer::ClearRequests() { core_->state.ClearRequests(); }

bool FieldUnitServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  return core_->state.WaitForRequests(n, timeout);
}

int FieldUnitServer::ConnectionsAccepted() const { return core_->state.ConnectionsAccepted(); }

int FieldUnitServer::ConnectionsOpen() const { return core_->state.ConnectionsOpen(); }

int FieldUnitServer::ConnectionsRejected() const { return core_->state.ConnectionsRejected(); }

bool FieldUnitServer::WaitForConnectionsOpen(int n, std::chrono::milliseconds timeout) const {
  return core_->state.WaitForConnectionsOpen(n, timeout);
}

void FieldUnitServer::CloseConnections() {
  std::set<int> ids;
  {
    // Scoped so that these pointers are gone before WaitClosed(): a session still held here could
    // not be destroyed, and the wait would not end. Only the ids listed now are waited for, not
    // connections that arrive later.
    const std::vector<std::shared_ptr<Session>> sessions = core_->state.Sessions();
    for (const std::shared_ptr<Session>& session : sessions) {
      ids.insert(session->id());
      session->Close();
    }
  }  // a session closes as its last handler lets go of it, not here
  if (!OnLoop(core_->io)) core_->state.WaitClosed(ids);
}

void FieldUnitServer::SetRegister(int address, std::uint16_t value) {
  core_->state.registers().Set(address, value);
}

void FieldUnitServer::SetRegisters(const std::vector<RegisterWrite>& writes) {
  core_->state.registers().Set(writes);
}

std::uint16_t FieldUnitServer::Register(int address) const {
  return core_->state.registers().Get(address);
}

RegisterArray FieldUnitServer::Registers() const { return core_->state.registers().First(); }

void FieldUnitServer::Stop() { core_->Stop(); }

}  // namespace fieldunitserver
