// Cost of filling a device's values from its register map after a round:
// 50 values of every type through the device's own GenJsonData, with the
// heap allocations of the timed rounds counted (after the first round,
// which makes the members) and the time per value.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <json/value.h>

#include "host/standin/host_observer.h"
#include "plugin/meltrix7c_1.h"

// The replacements below pair malloc with free, as they must; GCC sees the
// library's own new and delete inlined into them and warns of a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Every allocation of the process passes here, so the rounds' are counted.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }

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

// The device's lines (its map loaded) are not what is measured.
class QuietStdout {
 public:
  QuietStdout() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(saved_); }

 private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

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
    const QuietStdout quiet;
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

  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    device.GenJsonData();
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = g_allocations.load() - before;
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
