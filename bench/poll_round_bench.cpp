// Wall time of one complete poll round against the field-unit simulator on
// loopback: connect, nine reads, close, round completion; and the round's
// own heap allocations (operator new on the polling thread: libmodbus's
// context, made with malloc, is the library's, as in the raw round).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <modbus.h>

#include "bench/allocation_count.h"
#include "bench/raw_round.h"
#include "host/standin/host_observer.h"
#include "modbus-device/modbus_context.h"
#include "plugin/meltrix7c_1.h"
#include "plugin/meltrix7c_1_data.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace {

void BM_PollRound(benchmark::State& state) {
  SetHostObserver(nullptr);
  fieldunitserver::FieldUnitServer server(fieldunitserver::Options{});
  meltrix7c_1 device;
  Json::Value config;
  config["data_id"] = 5156;
  config["ip"] = "127.0.0.1";
  config["port"] = server.port();
  device.Init(std::weak_ptr<SMDController>(), 0, config);
  // new_second:1 gives every call for the time a second of its own, as a
  // host polling once a second does; rounds back to back share seconds.
  if (state.range(0) != 0) {
    device.SetTimeSource([second = std::time(nullptr)]() mutable { return second++; });
  }

  // The sink keeps room for the round's line, so writing it allocates
  // nothing after the first round.
  std::ostringstream sink(std::string(256, ' '));
  std::streambuf* const saved = std::cout.rdbuf(sink.rdbuf());
  device.RefreshStatus();  // the first round may make what the device keeps
  std::size_t allocations = 0;
  for (auto _ : state) {
    sink.seekp(0);
    const std::size_t before = bench::t_allocations;
    device.RefreshStatus();
    allocations += bench::t_allocations - before;
  }
  std::cout.rdbuf(saved);
  const auto requests = server.Requests().size();
  const auto rounds = static_cast<double>(state.iterations());
  state.counters["requests_per_round"] = static_cast<double>(requests) / (rounds + 1);
  state.counters["allocations_per_round"] = static_cast<double>(allocations) / rounds;
}
BENCHMARK(BM_PollRound)
    ->ArgName("new_second")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_RawRound(benchmark::State& state) {
  fieldunitserver::FieldUnitServer server(fieldunitserver::Options{});
  meltrix7c_1_Data_t record{};
  for (auto _ : state) {
    if (!bench::RawRound(server.port(), record)) {
      state.SkipWithError("raw round failed");
      break;
    }
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_RawRound)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The simulator alone: one read request and its answer on an open connection.
void BM_SimulatorRequest(benchmark::State& state) {
  fieldunitserver::FieldUnitServer server(fieldunitserver::Options{});
  const std::unique_ptr<modbus_t, ModbusContextDeleter> client(
      modbus_new_tcp("127.0.0.1", server.port()));
  if (!client || modbus_connect(client.get()) != 0) {
    state.SkipWithError("cannot connect to the simulator");
    return;
  }
  std::uint16_t registers[MODBUS_MAX_READ_REGISTERS];
  for (auto _ : state) {
    if (modbus_read_registers(client.get(), 0, MODBUS_MAX_READ_REGISTERS, registers) !=
        MODBUS_MAX_READ_REGISTERS) {
      state.SkipWithError("read failed");
      break;
    }
  }
}
BENCHMARK(BM_SimulatorRequest)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
