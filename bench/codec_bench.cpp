/*
 * Benchmarks the engine's standard codec: encoding and decoding lists of 10, 1,000 and 10,000
 * File-like maps, and decoding one 4 MB byte list. Each case builds its input before the timed
 * loop, so only Encode or Decode is measured. Throughput comes from the encoded size.
 */
#include <benchmark/benchmark.h>

#include "engine/standard_codec.h"

using namespace marrowvane;

namespace {

// A channel payload of the usual shape: a list of File-like maps.
EncodableValue Payload(int files) {
  EncodableList list;
  for (int i = 0; i < files; ++i) {
    // Each map mixes an integer, two strings, a bool and a list of 16 doubles, so every common
    // value kind is exercised.
    list.push_back(EncodableMap{{"id", int64_t{i}},
                                {"name", "File number " + std::to_string(i)},
                                {"content", std::string(400, 'x')},
                                {"locked", i % 2 == 0},
                                {"scores", std::vector<double>(16, 0.5)}});
  }
  return list;
}

void BM_Encode(benchmark::State& state) {
  EncodableValue value = Payload(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  // Each iteration encodes the same value, so the last size stands for all of them in the
  // throughput.
  for (auto _ : state) {
    auto out = StandardCodec::Encode(value);
    bytes = out.size();
    // DoNotOptimize keeps the unused encoding from being optimised away.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Decode(benchmark::State& state) {
  // Encoded once outside the loop, so only decoding is timed.
  auto bytes = StandardCodec::Encode(Payload(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto value = StandardCodec::Decode(bytes, nullptr);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeImage(benchmark::State& state) {
  // A 4 MB frame or image in one byte list.
  auto bytes = StandardCodec::Encode(std::vector<uint8_t>(4 << 20, 7));
  for (auto _ : state) {
    auto value = StandardCodec::Decode(bytes, nullptr);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

// Each Arg reaches Payload through state.range(0) as the number of maps.
BENCHMARK(BM_Encode)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Decode)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_DecodeImage);
BENCHMARK_MAIN();
