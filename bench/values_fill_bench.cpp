// Cost of filling a device's values from its register map after a round:
// 50 values of every type through the device's own GenJsonData, with the
// heap allocations of the timed rounds counted (after the first round,
// which makes the members) and the time per value.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <json/value.h>

#include "bench/allocation_count.h"
#include "bench/quiet_stdout.h"
#include "host/standin/host_observer.h"
#include "plugin/meltrix7c_1.h"

namespace {

constexpr int kValues = 50;

// A map of kValues values over the first registers, cycling through the
// types and word orders, scaled as units' maps are.
std::string MapText() {
  static const char* const kKinds[] = {
      "type = u16\nscale = 0.1\n",
      "type = i16\nscale = 0.01\noffset = -40\n",
      "type = u32\nwords = low-first\nscale = 0.001\n",
      "type = i32\nwords = high-first\n",
      "type = f32\nwords = high-first\n",
  };
  std::ostringstream text;
  int next = 0;
  for (int i = 0; i < kValues; ++i) {
    const char* kind = kKinds[i % 5];
    text << "[value_" << i << "]\nregister = " << next << "\n" << kind;
    next += i % 5 >= 2 ? 2 : 1;
  }
  return text.str();
}

class BenchDevice : public meltrix7c_1 {
 public:
  void SetRegister(int n, std::uint16_t value) {
    auto* bytes = reinterpret_cast<unsigned char*>(&data_);
    std::memcpy(bytes + modbusdevice::RegisterOffset(n), &value, sizeof value);
  }
  std::size_t ValueCount() const { return signal_values_.size(); }
};

void FillFiftyValues(benchmark::State& state) {
  SetHostObserver(nullptr);
  const std::filesystem::path map =
      std::filesystem::temp_directory_path() / ("values_fill_bench." + std::to_string(getpid()));
  std::ofstream(map) << MapText();
  BenchDevice device;
  for (int n = 0; n < Meltrix7c1Traits::kRegisterCount; ++n) {
    device.SetRegister(n, static_cast<std::uint16_t>(0x4000 + 37 * n));
  }
  {
    const bench::QuietStdout quiet;
    Json::Value config(Json::objectValue);
    config["appSetting"]["b_mode"] = 0;  // no settings: only the map
    config["appSetting"]["register_map"] = map.string();
    device.InitSetting(config);
  }
  std::filesystem::remove(map);
  device.GenJsonData();  // the first round makes the members
  if (device.ValueCount() != kValues) {
    state.SkipWithError("the map did not load");
    return;
  }

  const std::size_t before = bench::t_allocations;
  for (auto _ : state) {
    device.GenJsonData();
    benchmark::ClobberMemory();
  }
  const std::size_t allocations = bench::t_allocations - before;
  state.counters["allocations_per_round"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["per_value"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kValues,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(FillFiftyValues);

}  // namespace

BENCHMARK_MAIN();
