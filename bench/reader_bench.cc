// SPDX-License-Identifier: Apache-2.0
// Throughput and peak memory of the configuration reader on generated
// documents of 1, 10 and 100 MB (config-like valid, config-like with a fault
// on the last line, and dense in small values), with toml++ parsing the same
// bytes in the same run when it is installed.
//
//   reader_bench [google benchmark flags]   throughput (MB/s)
//   reader_bench --peak-memory              peak memory, one child per case
//   reader_bench --pairs N                  N alternating pairs per document
//   reader_bench --census                   what the 10 MB trees hold
//   reader_bench --processes N [--tool PATH] [--compare NAME=PATH]...
//                                           whole processes, N pairs at 10 MB
//                                           (rounded up to whole turns)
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
//
// The whole-process mode times what a user meets: the tool itself run on a
// document file without `lancedb_path` (so it reads, assembles and maps the
// whole text, then refuses it) against bench/tomlpp_read, toml++ as a
// process, in alternating pairs. Wall time is taken around spawn and wait,
// user and system time and peak RSS come from wait4, as /usr/bin/time does.
// Other builds of the tool (--compare) join the alternation, whose order
// turns from pair to pair so that no program always follows the same one.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace {

constexpr int kSizesInMb[] = {1, 10, 100};

// The documents: config-like and accepted, config-like with a fault at the
// end, and dense in small values (accepted).
enum class Shape { kValid, kFault, kDense };
constexpr Shape kShapes[] = {Shape::kValid, Shape::kFault, Shape::kDense};

const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::kValid:
      return "valid";
    case Shape::kFault:
      return "fault";
    case Shape::kDense:
      break;
  }
  return "dense";
}

// Held shared, as the tool holds the text it read.
using Text = std::shared_ptr<const std::string>;

const Text& document(int megabytes, Shape shape) {
  static std::map<std::pair<int, Shape>, Text> cache;
  auto [it, added] = cache.try_emplace({megabytes, shape});
  if (added) {
    const std::size_t bytes = static_cast<std::size_t>(megabytes) << 20;
    switch (shape) {
      case Shape::kValid:
        it->second = std::make_shared<const std::string>(
            quorin::bench::make_config_document(bytes));
        break;
      case Shape::kFault:
        it->second = std::make_shared<const std::string>(
            quorin::bench::make_faulty_config_document(bytes));
        break;
      case Shape::kDense:
        it->second = std::make_shared<const std::string>(
            quorin::bench::make_dense_document(bytes));
        break;
    }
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
              Shape shape) {
  const bool fault = shape == Shape::kFault;
  const Text& text = document(megabytes, shape);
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
    for (const Shape shape : kShapes) {
      for (const Peer& peer : kPeers) {
        const std::string name = std::string(peer.name) + "/" +
                                 std::to_string(megabytes) + "MB/" +
                                 shape_name(shape);
        auto* bench = benchmark::RegisterBenchmark(
            name.c_str(), bm_parse, peer.parse, megabytes, shape);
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
    for (const Shape shape : kShapes) {
      const bool fault = shape == Shape::kFault;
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
            const Text& text = document(megabytes, shape);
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
                    peer.name, megabytes, shape_name(shape), size, peak,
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
    for (const Shape shape : kShapes) {
      const bool fault = shape == Shape::kFault;
      const Text& text = document(megabytes, shape);
      for (const Peer& peer : kPeers) {
        if (peer.parse == run_tomlpp) continue;
        if (peer.parse(text) == fault || run_tomlpp(text) == fault) {
          std::fprintf(stderr, "%s: unexpected result on %d MB %s\n",
                       peer.name, megabytes, shape_name(shape));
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
                    peer.name, megabytes, shape_name(shape), pairs,
                    median_of(ours), median_of(theirs), median_of(ratios), *low,
                    *high);
        std::fflush(stdout);
      }
    }
  }
  return 0;
#endif
}


// What one whole process cost, as /usr/bin/time reports it.
struct ProcessRun {
  double wall_ms;
  double user_ms;
  double system_ms;
  long peak_kib;
  long minor_faults;
};

// Runs `program` on `path` through bench/time_process, which forks it from a
// process of its own so that its peak RSS is its own (a child's starts from
// its parent's resident size); its exit status must be `status`.
bool run_process(const std::string& program, const std::string& path,
                 int status, ProcessRun& run) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
  posix_spawn_file_actions_addclose(&actions, channel[0]);
  posix_spawn_file_actions_addclose(&actions, channel[1]);
  std::string timer = QUORIN_BENCH_TIME_PROCESS;
  std::string argument1 = program;
  std::string argument2 = path;
  char* argv[] = {timer.data(), argument1.data(), argument2.data(), nullptr};
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, timer.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(channel[1]);
  if (spawned != 0) {
    close(channel[0]);
    return false;
  }
  char line[256];
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = read(channel[0], line + size, sizeof line - 1 - size);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(channel[0]);
  line[size] = '\0';
  int wait_status = 0;
  if (waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status) ||
      WEXITSTATUS(wait_status) != 0) {
    return false;
  }
  // Six numbers: wall, user and system microseconds, peak KiB, minor
  // faults, exit status.
  long long fields[6] = {};
  const char* at = line;
  const char* const end = line + size;
  for (long long& field : fields) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, field);
    if (error != std::errc()) return false;
    at = next;
  }
  run = ProcessRun{static_cast<double>(fields[0]) / 1e3,
                   static_cast<double>(fields[1]) / 1e3,
                   static_cast<double>(fields[2]) / 1e3,
                   static_cast<long>(fields[3]), static_cast<long>(fields[4])};
  return fields[5] == status;
}

struct Program {
  std::string name;
  std::string path;
  std::vector<ProcessRun> runs;
};

template <class Field>
double median_field(const std::vector<ProcessRun>& runs, Field field) {
  std::vector<double> values;
  for (const ProcessRun& run : runs) values.push_back(field(run));
  return median_of(values);
}

long max_peak(const std::vector<ProcessRun>& runs) {
  long peak = 0;
  for (const ProcessRun& run : runs) peak = std::max(peak, run.peak_kib);
  return peak;
}

// Which program runs at `place` in pair `pair`. A program pays for what the
// one before it left the kernel to do (at 100 MB, toml++ gives back a
// gigabyte just before), so the order turns by one place every other
// pair and runs backwards in every other pair: over 2n pairs of n
// programs each takes every place equally, and within the pairs each
// follows each of its two neighbours in the ring equally, which for three
// programs is every other one. Merely reversing the order would keep the
// middle one always right after the first. Between two pairs that turn,
// each program runs right after the one before it in the ring, so the one
// after toml++ in the ring follows it once more in 2n pairs than the one
// before it does.
std::size_t program_at(int pair, std::size_t place, std::size_t programs) {
  const auto turn = static_cast<std::size_t>(pair / 2) % programs;
  const std::size_t step = pair % 2 == 0 ? place : programs - 1 - place;
  return (turn + step) % programs;
}

// Prints, for each shape and size: each program's median wall, user and
// system time, its largest peak RSS as a multiple of the input, its minor
// faults, and the median, worst and best of the per-pair ratios toml++ /
// program.
int whole_process(int pairs, std::vector<Program> programs) {
  std::printf("%-6s %4s %5s %-16s %9s %8s %8s %8s %7s %9s %22s\n", "shape",
              "MB", "pairs", "program", "wall_ms", "user_ms", "sys_ms",
              "peak_MiB", "xinput", "minflt", "tomlpp/it med worst-best");
  for (const Shape shape : {Shape::kValid, Shape::kDense}) {
    for (const int megabytes : kSizesInMb) {
      const std::size_t bytes = static_cast<std::size_t>(megabytes) << 20;
      const std::string text =
          shape == Shape::kDense
              ? quorin::bench::make_pathless_dense_document(bytes)
              : quorin::bench::make_pathless_config_document(bytes);
      const std::string path = "/tmp/quorin-reader-bench-" +
                               std::string(shape_name(shape)) + "-" +
                               std::to_string(megabytes) + "MB.toml";
      {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!file.flush()) {
          std::fprintf(stderr, "cannot write %s\n", path.c_str());
          return 1;
        }
      }
      // The 10 MB documents get every pair; the others, there to show that
      // time and memory grow with the input, a few. Both are rounded up to
      // whole turns of the order (see program_at), or some program would
      // follow toml++ more often than the others.
      const int asked = megabytes == 10 ? pairs : std::min(pairs, 5);
      const int turn = 2 * static_cast<int>(programs.size());
      const int count = (asked + turn - 1) / turn * turn;
      for (Program& program : programs) program.runs.clear();
      // One warm-up run each, untimed, so the file and the binaries are in
      // the page cache for every timed run alike.
      for (Program& program : programs) {
        ProcessRun ignored{};
        if (!run_process(program.path, path, 1, ignored)) {
          std::fprintf(stderr, "%s did not refuse %s with status 1\n",
                       program.path.c_str(), path.c_str());
          return 1;
        }
      }
      for (int pair = 0; pair < count; ++pair) {
        for (std::size_t place = 0; place < programs.size(); ++place) {
          Program& program =
              programs[program_at(pair, place, programs.size())];
          ProcessRun run{};
          if (!run_process(program.path, path, 1, run)) {
            std::fprintf(stderr, "%s failed on %s\n", program.path.c_str(),
                         path.c_str());
            return 1;
          }
          program.runs.push_back(run);
        }
      }
      const Program& peer = programs.front();
      for (const Program& program : programs) {
        std::vector<double> ratios;
        for (int pair = 0; pair < count; ++pair) {
          ratios.push_back(peer.runs[pair].wall_ms / program.runs[pair].wall_ms);
        }
        const auto [low, high] =
            std::minmax_element(ratios.begin(), ratios.end());
        const long peak = max_peak(program.runs);
        std::printf(
            "%-6s %4d %5d %-16s %9.1f %8.1f %8.1f %8.1f %7.2f %9.0f %9.2fx "
            "%5.2f-%-6.2f\n",
            shape == Shape::kDense ? "dense" : "config", megabytes, count,
            program.name.c_str(),
            median_field(program.runs, [](const ProcessRun& r) { return r.wall_ms; }),
            median_field(program.runs, [](const ProcessRun& r) { return r.user_ms; }),
            median_field(program.runs, [](const ProcessRun& r) { return r.system_ms; }),
            static_cast<double>(peak) / 1024.0,
            static_cast<double>(peak) * 1024.0 / static_cast<double>(text.size()),
            median_field(program.runs,
                         [](const ProcessRun& r) {
                           return static_cast<double>(r.minor_faults);
                         }),
            median_of(ratios), *low, *high);
      }
      std::fflush(stdout);
      if (std::remove(path.c_str()) != 0) {
        std::fprintf(stderr, "cannot remove %s\n", path.c_str());
      }
    }
  }
  return 0;
}

// What a document's tree holds, counted by walking it: the numbers the
// breakdown of bytes per key, scalar, table and array element is made from.
struct Census {
  std::size_t tables = 0;          // every table but the root
  std::size_t inline_tables = 0;
  std::size_t entries = 0;         // keys, root included
  std::size_t own_keys = 0;        // keys whose text is not in the document
  std::size_t own_key_bytes = 0;
  std::size_t large_tables = 0;    // with more than 8 entries
  std::size_t large_table_entries = 0;
  std::size_t arrays = 0;
  std::size_t items = 0;
  std::size_t scalars = 0;
  std::size_t texts = 0;           // strings, integers and floats
  std::size_t own_texts = 0;       // whose text is not in the document
  std::size_t own_text_bytes = 0;
};

int census() {
  std::printf("%-6s %10s %8s %8s %8s %8s %8s %8s %8s %8s %9s %9s\n", "shape",
              "bytes", "tables", "inline", "keys", "own_keys", "indexed",
              "arrays", "items", "scalars", "own_texts", "own_bytes");
  for (const Shape shape : {Shape::kValid, Shape::kDense}) {
    const Text& text = document(10, shape);
    auto parsed = quorin::read_toml(text);
    if (!parsed) return 1;
    const char* first = text->data();
    const char* last = first + text->size();
    auto inside = [&](const char* at) { return at >= first && at < last; };
    Census c;
    std::vector<const quorin::Value*> stack{&parsed->root()};
    while (!stack.empty()) {
      const quorin::Value& value = *stack.back();
      stack.pop_back();
      switch (value.kind) {
        case quorin::ValueKind::kTable: {
          const auto entries = value.table()->entries();
          if (&value != &parsed->root()) ++c.tables;
          if (value.table()->origin() == quorin::TableOrigin::kInline) {
            ++c.inline_tables;
          }
          if (entries.size() > 8) {
            ++c.large_tables;
            c.large_table_entries += entries.size();
          }
          for (const quorin::Entry& entry : entries) {
            ++c.entries;
            const std::string_view key = entry.key(parsed->arena());
            if (!key.empty() && !inside(key.data())) {
              ++c.own_keys;
              c.own_key_bytes += key.size();
            }
            stack.push_back(&entry.value);
          }
          break;
        }
        case quorin::ValueKind::kArray:
          ++c.arrays;
          for (const quorin::Value& item : value.array()->items) {
            ++c.items;
            stack.push_back(&item);
          }
          break;
        case quorin::ValueKind::kString:
        case quorin::ValueKind::kInteger:
        case quorin::ValueKind::kFloat:
          ++c.scalars;
          ++c.texts;
          if (!value.text().empty() && !inside(value.text().data())) {
            ++c.own_texts;
            c.own_text_bytes += value.text().size();
          }
          break;
        case quorin::ValueKind::kBoolean:
        case quorin::ValueKind::kDateTime:
          ++c.scalars;
          break;
      }
    }
    std::printf("%-6s %10zu %8zu %8zu %8zu %8zu %8zu %8zu %8zu %8zu %9zu %9zu\n",
                shape_name(shape), text->size(), c.tables, c.inline_tables,
                c.entries, c.own_keys, c.large_tables, c.arrays, c.items,
                c.scalars, c.own_texts, c.own_text_bytes);
    std::printf("       large tables hold %zu entries; own key bytes %zu\n",
                c.large_table_entries, c.own_key_bytes);
  }
  return 0;
}

// The count of pairs an option was given, or 0 when it is not a whole
// number that fits.
int pair_count(std::string_view count) {
  int pairs = 0;
  const auto [end, error] =
      std::from_chars(count.data(), count.data() + count.size(), pairs);
  return error == std::errc() && end == count.data() + count.size() ? pairs
                                                                     : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--census") return census();
  if (argc >= 3 && std::string_view(argv[1]) == "--processes") {
    const int pairs = pair_count(argv[2]);
    if (pairs < 1) {
      std::fprintf(stderr, "--processes wants a count of at least 1\n");
      return 2;
    }
    std::vector<Program> programs{{"tomlpp", QUORIN_BENCH_TOMLPP_READ, {}},
                                  {"quorin-purge", QUORIN_BENCH_TOOL, {}}};
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string_view option(argv[i]);
      const std::string value(argv[i + 1]);
      if (option == "--tool") {
        programs[1].path = value;
      } else if (option == "--compare" && value.find('=') != std::string::npos) {
        const std::size_t equals = value.find('=');
        programs.push_back(
            Program{value.substr(0, equals), value.substr(equals + 1), {}});
      } else {
        std::fprintf(stderr, "--processes N [--tool PATH] [--compare NAME=PATH]...\n");
        return 2;
      }
    }
    if (std::string_view(programs[0].path).empty()) {
      std::fprintf(stderr, "the whole-process mode needs toml++, which this build lacks\n");
      return 1;
    }
    return whole_process(pairs, std::move(programs));
  }
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--peak-memory") return peak_memory();
    if (std::string_view(argv[i]) == "--pairs" && i + 1 < argc) {
      const int pairs = pair_count(argv[i + 1]);
      if (pairs < 1) {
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
