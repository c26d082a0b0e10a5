// SPDX-License-Identifier: Apache-2.0
// Time per byte of the configuration reader on documents built to be slow,
// each family at sizes ten times apart, so a cost that grows faster than the
// input shows as a time per byte that grows with the size. Every document
// goes through parse_purge_config as the tool calls it, the text shared, and
// a refused one has its fault rendered as the user would see it.
//
//   adversarial_bench [google benchmark flags]
//   adversarial_bench --once NAME     makes case NAME's document, reads it once
//   adversarial_bench --make NAME     only makes it
//
// The last two let a tool such as callgrind count one read: the difference
// between the two runs is the read alone.
//
// Besides MB/s, each case reports `per_byte` (seconds a byte) and
// `input_MB`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/purge_config.h"
#include "config_documents.h"
#include "read_once.h"
#include "slow_documents.h"

namespace {

using Text = std::shared_ptr<const std::string>;
using Maker = std::function<std::string()>;

// Holds the document of the case being run and no other, so the largest
// ones (a gigabyte of tree at 100 MB) do not pile up across cases.
const Text& document(const std::string& name, const Maker& make) {
  static std::string held_name;
  static Text held;
  if (held_name != name) {
    held.reset();
    held = std::make_shared<const std::string>(make());
    held_name = name;
  }
  return held;
}

bool parse_and_render(const Text& text) {
  return quorin::bench::read_as_the_tool_does(text);
}

void bm_read(benchmark::State& state, const std::string& name,
             const Maker& make, bool accepted) {
  const Text& text = document(name, make);
  if (parse_and_render(text) != accepted) {
    state.SkipWithError(accepted ? "the document was refused"
                                 : "the document was accepted");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_and_render(text));
  }
  const auto bytes = static_cast<double>(text->size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->size()));
  state.counters["input_MB"] = bytes / 1e6;
  // An inverted rate of bytes a second: the time of one byte, which Google
  // Benchmark prints with its own prefix ("12.3n" is 12.3 ns).
  state.counters["per_byte"] = benchmark::Counter(
      bytes, benchmark::Counter::kIsIterationInvariantRate |
                       benchmark::Counter::kInvert);
}

using quorin::bench::kMb;
using quorin::bench::SlowFamily;

std::string size_label(const SlowFamily& family, std::size_t size) {
  if (family.sized_in_tables) {
    return std::to_string(size) + "tables";
  }
  return std::to_string(size / kMb) + "MB";
}

// Calls `visit(name, make, accepted)` for every case.
template <typename Visit>
void for_each_case(Visit visit) {
  for (const SlowFamily& family : quorin::bench::slow_families()) {
    for (const std::size_t size : family.sizes) {
      const std::string name =
          std::string(family.name) + "/" + size_label(family, size);
      Maker make = [make = family.make, size] { return make(size); };
      visit(name, std::move(make), family.accepted, size);
    }
  }
}

int run_once(std::string_view wanted, bool read) {
  int status = 2;
  for_each_case([&](const std::string& name, const Maker& make, bool accepted,
                    std::size_t) {
    if (name != wanted) return;
    const Text text = std::make_shared<const std::string>(make());
    status = !read || parse_and_render(text) == accepted ? 0 : 1;
  });
  if (status == 2) std::fprintf(stderr, "no case named %.*s\n",
                                static_cast<int>(wanted.size()), wanted.data());
  return status;
}

void register_families() {
  for_each_case([](const std::string& name, Maker make, bool accepted,
                   std::size_t size) {
    auto* bench = benchmark::RegisterBenchmark(
        name.c_str(),
        [name, make = std::move(make), accepted](benchmark::State& state) {
          bm_read(state, name, make, accepted);
        });
    bench->Unit(benchmark::kMillisecond);
    if (size >= 50 * kMb) bench->Iterations(2);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const std::string_view mode = argv[1];
    if (mode == "--once") return run_once(argv[2], true);
    if (mode == "--make") return run_once(argv[2], false);
  }
  register_families();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
