// Cost of completing one round on the poll thread, by settings mode and
// table size; host calls go to the stand-in with no observer installed.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/quiet_stdout.h"
#include "host/smd_socket_device.h"
#include "host/standin/host_observer.h"
#include "plugin/meltrix7c_1_data.h"
#include "unidata/uni_data_device.h"

namespace {

class BenchDevice : public UniDataDevice<meltrix7c_1_Data_t, SMDSocketDevice, 5156> {
 public:
  int process_data(int, unsigned char*, int) override { return 1; }
  void GenJsonData() override {}

  void Fill(int mode, int signals) {
    b_mode_ = mode;
    for (int i = 0; i < signals; ++i) {
      const std::string key = "sig" + std::to_string(i);
      const std::string id = "0100" + std::to_string(100000 + i);
      // Readings as a unit gives them: not whole numbers.
      signal_values_[key] = 20.3 + i % 7;
      ai_signal_map_[key] = {id, "Signal " + std::to_string(i)};
      up_threshold_map_[key] = {id + "001", 22.0F, 21.0F, false, 1};
      up2_threshold_map_[key] = {id + "002", 25.0F, 24.0F, false, 2};
      low_threshold_map_[key] = {id + "003", 21.0F, 22.0F, false, 3};
      low2_threshold_map_[key] = {id + "004", 20.0F, 21.0F, false, 4};
      SMDVDevice::BAOSetting setting;
      setting.delta_enabled = true;
      setting.delta = 0.5F;
      bao_setting_map_[id] = setting;
    }
  }
};

void BM_RoundDone(benchmark::State& state) {
  SetHostObserver(nullptr);
  BenchDevice device;
  device.Fill(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bench::QuietStdout quiet;
  for (auto _ : state) {
    device.RoundDone();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  // Time per signal of the table, the figure that the goal is set in.
  state.counters["per_signal"] =
      benchmark::Counter(static_cast<double>(state.iterations()) *
                             static_cast<double>(std::max<int64_t>(state.range(1), 1)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoundDone)
    ->ArgNames({"mode", "signals"})
    ->Args({3, 0})
    ->ArgsProduct({{1, 5}, {10, 200, 2000}});

}  // namespace

BENCHMARK_MAIN();
