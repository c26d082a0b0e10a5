// SPDX-License-Identifier: Apache-2.0
// Throughput and peak memory of the configuration reader on generated
// documents of 1, 10 and 100 MB, valid and with a fault on the last line,
// with toml++ parsing the same bytes in the same run when it is installed.
//
//   reader_bench [google benchmark flags]   throughput (MB/s)
//   reader_bench --peak-memory              peak memory, one child per case
//   reader_bench --pairs N                  N alternating pairs per document
//
// In the peak-memory mode each run is a child process of its own: the child
// makes the document, resets its resident-size high-water mark, parses once
// on a fresh heap and reports how far the mark rose above what it held
// before, and how long the parse took.
//
// In the paired mode each of our two readers is timed against toml++ on the
// same document, one parse of each in turn, the order swapped from one pair
// to the next, so a load that drifts during the run weighs on both sides of
// every ratio alike. The time is the process's CPU time.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/purge_config.h"
#include "config_documents.h"
#include "read_once.h"
#include "toml/reader.h"

#ifdef QUORIN_BENCH_TOMLPP
#include <toml++/toml.h>
#endif

namespace {

constexpr int kSizesInMb[] = {1, 10, 100};

// Held shared, as the tool holds the text it read.
using Text = std::shared_ptr<const std::string>;

const Text& document(int megabytes, bool fault) {
  static std::map<std::pair<int, bool>, Text> cache;
  auto [it, added] = cache.try_emplace({megabytes, fault});
  if (added) {
    const std::size_t bytes = static_cast<std::size_t>(megabytes) << 20;
    it->second = std::make_shared<const std::string>(
        fault ? quorin::bench::make_faulty_config_document(bytes)
              : quorin::bench::make_config_document(bytes));
  }
  return it->second;
}

// What each parser does with one document; returns whether it was accepted.
// A refused document has its fault rendered as the user would see it.
// Our readers take the text shared, as the tool holds it; toml++ takes a
// view.
bool run_parse_purge_config(const Text& text) {
  return quorin::bench::read_as_the_tool_does(text);
}

bool run_read_toml(const Text& text) {
  auto document = quorin::read_toml(text);
  if (document) {
    benchmark::DoNotOptimize(&document->root());
    return true;
  }
  const std::string shown = document.error().render_to_string();
  benchmark::DoNotOptimize(shown.data());
  return false;
}

#ifdef QUORIN_BENCH_TOMLPP
bool run_tomlpp(const Text& text) {
  try {
    toml::table table = toml::parse(std::string_view(*text));
    benchmark::DoNotOptimize(&table);
    return true;
  } catch (const toml::parse_error& error) {
    std::string shown(error.description());
    shown += " at line ";
    shown += std::to_string(error.source().begin.line);
    benchmark::DoNotOptimize(shown.data());
    return false;
  }
}
#endif

using Parser = bool (*)(const Text&);

struct Peer {
  const char* name;
  Parser parse;
};

constexpr Peer kPeers[] = {
    {"parse_purge_config", run_parse_purge_config},
    {"read_toml", run_read_toml},
#ifdef QUORIN_BENCH_TOMLPP
    {"tomlpp", run_tomlpp},
#endif
};

void bm_parse(benchmark::State& state, Parser parse, int megabytes,
              bool fault) {
  const Text& text = document(megabytes, fault);
  if (parse(text) == fault) {
    state.SkipWithError(fault ? "the faulty document was accepted"
                              : "the valid document was refused");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->size()));
  state.counters["input_MB"] = static_cast<double>(text->size()) / 1e6;
}

// Grouped by document, so the peers of one document run one after the
// other and their ratio holds even when the machine's load drifts.
void register_throughput() {
  for (const int megabytes : kSizesInMb) {
    for (const bool fault : {false, true}) {
      for (const Peer& peer : kPeers) {
        const std::string name = std::string(peer.name) + "/" +
                                 std::to_string(megabytes) + "MB/" +
                                 (fault ? "fault" : "valid");
        auto* bench = benchmark::RegisterBenchmark(
            name.c_str(), bm_parse, peer.parse, megabytes, fault);
        bench->Unit(benchmark::kMillisecond);
        if (megabytes >= 100) bench->Iterations(3);
      }
    }
  }
}

// Kilobytes of one field of /proc/self/status ("VmHWM:", "VmRSS:").
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) {
      return std::strtol(line.c_str() + length, nullptr, 10);
    }
  }
  return -1;
}

bool reset_high_water_mark() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

// What one child measured of one parse.
struct ColdRun {
  long peak_kib;
  double milliseconds;
  bool accepted;
};

// One child per run, so nothing one parser leaves on the heap is counted
// for the next, and each parse starts on a fresh heap as the tool's one
// parse per process does. Each case runs kColdRuns times. Prints: peer,
// size, kind, input bytes, the largest peak above the document, that peak
// as a multiple of the input, and the median time of the cold parses.
constexpr int kColdRuns = 5;

int peak_memory() {
  std::printf("%-20s %6s %6s %12s %12s %8s %10s %9s\n", "parser", "MB",
              "doc", "input_bytes", "peak_kib", "xinput", "cold_ms",
              "ns/byte");
  for (const int megabytes : kSizesInMb) {
    for (const bool fault : {false, true}) {
      for (const Peer& peer : kPeers) {
        std::vector<ColdRun> runs;
        std::size_t size = 0;
        for (int run = 0; run < kColdRuns; ++run) {
          int channel[2];
          if (pipe(channel) != 0) return 1;
          std::fflush(stdout);
          const pid_t child = fork();
          if (child == -1) return 1;
          if (child == 0) {
            close(channel[0]);
            const Text& text = document(megabytes, fault);
            if (!reset_high_water_mark()) _exit(3);
            const long before = status_kb("VmRSS:");
            const auto start = std::chrono::steady_clock::now();
            const bool accepted = peer.parse(text);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            const ColdRun result{status_kb("VmHWM:") - before, took.count(),
                                 accepted};
            const std::size_t sizes[1] = {text->size()};
            if (write(channel[1], &result, sizeof result) != sizeof result ||
                write(channel[1], sizes, sizeof sizes) != sizeof sizes) {
              _exit(4);
            }
            _exit(0);
          }
          close(channel[1]);
          ColdRun result{};
          const bool got =
              read(channel[0], &result, sizeof result) == sizeof result &&
              read(channel[0], &size, sizeof size) == sizeof size;
          close(channel[0]);
          int status = 0;
          if (!got || waitpid(child, &status, 0) == -1 || !WIFEXITED(status) ||
              WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "peak-memory child for %s failed\n",
                         peer.name);
            return 1;
          }
          runs.push_back(result);
        }
        long peak = 0;
        bool unexpected = false;
        std::vector<double> times;
        for (const ColdRun& run : runs) {
          peak = std::max(peak, run.peak_kib);
          unexpected = unexpected || run.accepted == fault;
          times.push_back(run.milliseconds);
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("%-20s %6d %6s %12zu %12ld %8.2f %10.1f %9.2f%s\n",
                    peer.name, megabytes, fault ? "fault" : "valid", size,
                    peak,
                    static_cast<double>(peak) * 1024.0 /
                        static_cast<double>(size),
                    median, median * 1e6 / static_cast<double>(size),
                    unexpected ? "  (unexpected result)" : "");
      }
    }
  }
  return 0;
}

// CPU time of one parse, in milliseconds.
double cpu_ms_of(Parser parse, const Text& text) {
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  benchmark::DoNotOptimize(parse(text));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  // What one parser freed would otherwise be coalesced, and its pages given
  // back, inside the next parser's timed parse: each starts on a tidy heap,
  // as in a process of its own.
  malloc_trim(0);
  return static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 +
         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

// Prints, for each document and each of our readers: the median CPU time of
// ours and of toml++ over the pairs, and the median of the per-pair ratios
// toml++ / ours (how many times faster ours is).
int paired(int pairs) {
#ifndef QUORIN_BENCH_TOMLPP
  (void)pairs;
  std::fprintf(stderr, "the paired mode needs toml++, which this build lacks\n");
  return 1;
#else
  std::printf("%-20s %6s %6s %6s %10s %10s %14s %14s\n", "parser", "MB", "doc",
              "pairs", "ours_ms", "tomlpp_ms", "ratio_median", "ratio_min_max");
  for (const int megabytes : {1, 10}) {
    for (const bool fault : {false, true}) {
      const Text& text = document(megabytes, fault);
      for (const Peer& peer : kPeers) {
        if (peer.parse == run_tomlpp) continue;
        if (peer.parse(text) == fault || run_tomlpp(text) == fault) {
          std::fprintf(stderr, "%s: unexpected result on %d MB %s\n",
                       peer.name, megabytes, fault ? "fault" : "valid");
          return 1;
        }
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> ratios;
        for (int pair = 0; pair < pairs; ++pair) {
          double our_ms = 0;
          double their_ms = 0;
          if (pair % 2 == 0) {
            our_ms = cpu_ms_of(peer.parse, text);
            their_ms = cpu_ms_of(run_tomlpp, text);
          } else {
            their_ms = cpu_ms_of(run_tomlpp, text);
            our_ms = cpu_ms_of(peer.parse, text);
          }
          ours.push_back(our_ms);
          theirs.push_back(their_ms);
          ratios.push_back(their_ms / our_ms);
        }
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%-20s %6d %6s %6d %10.2f %10.2f %13.2fx %6.2f-%-6.2f\n",
                    peer.name, megabytes, fault ? "fault" : "valid", pairs,
                    median_of(ours), median_of(theirs), median_of(ratios), *low,
                    *high);
        std::fflush(stdout);
      }
    }
  }
  return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--peak-memory") return peak_memory();
    if (std::string_view(argv[i]) == "--pairs" && i + 1 < argc) {
      const std::string_view count(argv[i + 1]);
      int pairs = 0;
      const auto [end, error] =
          std::from_chars(count.data(), count.data() + count.size(), pairs);
      if (error != std::errc() || end != count.data() + count.size() ||
          pairs < 1) {
        std::fprintf(stderr, "--pairs wants a count of at least 1\n");
        return 2;
      }
      return paired(pairs);
    }
  }
  register_throughput();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
