#include "config/document.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <string>
#include <utility>

namespace quorin {
namespace {

// A 64-by-64-bit product folded to 64 bits: every input bit reaches every
// output bit, which a plain multiply does not give.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^
         static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kMix0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMix1 = 0xe7037ed1a0b428dbULL;
constexpr std::uint64_t kMix2 = 0x8ebc6af09c88c6e3ULL;

// Chosen once per process from the clock and the load address, neither of
// which a configuration file can know in advance. Two words, so that a short
// key's two halves go under different seeds and swapping them changes the
// hash.
struct Seeds {
  std::uint64_t first;
  std::uint64_t second;
};

Seeds make_seeds() {
  static const int anchor = 0;
  const auto ticks = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const auto address =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&anchor));
  const std::uint64_t first = fold_multiply(ticks ^ kMix0, address ^ kMix1);
  return Seeds{first, fold_multiply(first ^ kMix2, kMix1)};
}

const Seeds& process_seeds() {
  static const Seeds seeds = make_seeds();
  return seeds;
}

std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t load_half_word(const char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The first blocks are small, so a configuration of a few lines costs one
// small allocation; later ones grow with the document. Runs of a quarter of
// the largest block or more are allocated on their own: a block then never
// wastes more than that quarter at its end, and a huge table's outgrown runs
// go back to the heap at once.
constexpr std::size_t kFirstBlockBytes = std::size_t{16} << 10;
constexpr std::size_t kLargestBlockBytes = std::size_t{2} << 20;
constexpr std::size_t kLargeRunBytes = kLargestBlockBytes / 4;

// Once a tree is large, its blocks are mapped on their own, aligned to and
// as large as a huge page, and offered to the kernel as one: the tree then
// costs one page fault per block instead of one per 4 KiB page, and faults
// are most of what building a large tree costs the system: on small pages
// a fault costs about as much again as zeroing the page. A huge page is
// resident whole as soon as it is touched, so a tree starts on small pages,
// the blocks below the largest size, and huge ones come once those hold
// about as much as one: the last block's unused part is never more than
// what came before. Where huge pages are off, the advice is ignored and
// nothing changes.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kHugePagesFrom = std::size_t{2} << 20;
static_assert(kLargestBlockBytes == kHugePageBytes);

void* map_huge_block(std::size_t bytes) {
  // Twice the size, so an aligned block lies inside; the rest goes back.
  const std::size_t mapped_bytes = bytes * 2;
  void* mapped = mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned =
      (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t tail = aligned + bytes;
  if (tail < start + mapped_bytes) {
    munmap(reinterpret_cast<void*>(tail), start + mapped_bytes - tail);
  }
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

// The narrow fields take the bits their ranges need, which the date-time
// reader checks (month 1-12, day 1-31, hour 0-23, minute 0-59, second
// 0-60); year, offset and nanosecond are kept whole.
constexpr unsigned kFormShift = 0;     // 2 bits
constexpr unsigned kMonthShift = 2;    // 4 bits
constexpr unsigned kDayShift = 6;      // 5 bits
constexpr unsigned kHourShift = 11;    // 5 bits
constexpr unsigned kMinuteShift = 16;  // 6 bits
constexpr unsigned kSecondShift = 22;  // 6 bits
constexpr unsigned kHasSecondsShift = 28;

std::uint8_t narrow_field(std::uint32_t packed, unsigned shift, unsigned bits) {
  return static_cast<std::uint8_t>((packed >> shift) & ((1u << bits) - 1));
}

void poison(const void* at, std::size_t bytes) {
#ifdef QUORIN_ARENA_POISON
  ASAN_POISON_MEMORY_REGION(at, bytes);
#else
  static_cast<void>(at);
  static_cast<void>(bytes);
#endif
}

void unpoison(const void* at, std::size_t bytes) {
#ifdef QUORIN_ARENA_POISON
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
  static_cast<void>(at);
  static_cast<void>(bytes);
#endif
}

std::string_view origin_name(TableOrigin origin) {
  switch (origin) {
    case TableOrigin::kHeader:
      return "table";
    case TableOrigin::kImplicitParent:
      return "implicit";
    case TableOrigin::kDottedKey:
      return "dotted";
    case TableOrigin::kInline:
      return "inline";
  }
  return "?";
}

void append_span(std::string& out, Span span) {
  out += '@';
  out += std::to_string(span.start);
  out += "..";
  out += std::to_string(span.end);
}

}  // namespace

std::size_t KeyHash::operator()(std::string_view key) const noexcept {
  const Seeds& seeds = process_seeds();
  const char* bytes = key.data();
  const std::size_t size = key.size();
  if (size <= 16) {
    // Most keys are short: two words of the key, overlapping when it is
    // shorter than 16 bytes, under the two seeds in one product, then the
    // length folded in with a second.
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (size >= 8) {
      a = load_word(bytes);
      b = load_word(bytes + size - 8);
    } else if (size >= 4) {
      a = load_half_word(bytes);
      b = load_half_word(bytes + size - 4);
    } else if (size > 0) {
      a = std::uint64_t{static_cast<unsigned char>(bytes[0])} << 16 |
          std::uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8 |
          std::uint64_t{static_cast<unsigned char>(bytes[size - 1])};
    }
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a ^ seeds.first ^ kMix1) *
                         (b ^ seeds.second);
    return static_cast<std::size_t>(
        fold_multiply(static_cast<std::uint64_t>(product) ^ kMix0 ^ size,
                      static_cast<std::uint64_t>(product >> 64) ^ kMix1));
  }
  std::uint64_t h = seeds.first ^ fold_multiply(size, kMix0);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    h = fold_multiply(load_word(bytes + i) ^ kMix1, h ^ kMix2);
  }
  if (i < size) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, size - i);
    h = fold_multiply(word ^ kMix2, h ^ kMix1);
  }
  return static_cast<std::size_t>(fold_multiply(h, kMix0));
}

struct alignas(std::max_align_t) Arena::Block {
  Block* next;
  std::size_t bytes;
  bool mapped;  // by map_huge_block, not by malloc
};

struct Arena::LargeRun {
  LargeRun* previous;
  LargeRun* next;
};

Arena::~Arena() {
  for (Block* block = blocks_; block != nullptr;) {
    Block* next = block->next;
    unpoison(block, block->bytes);
    if (block->mapped) {
      munmap(block, block->bytes);
    } else {
      std::free(block);
    }
    block = next;
  }
  for (LargeRun* run = large_; run != nullptr;) {
    LargeRun* next = run->next;
    std::free(run);
    run = next;
  }
}

// NOLINTNEXTLINE(misc-no-recursion): one level, see allocate.
void* Arena::allocate_slow(std::size_t bytes, std::size_t alignment) {
  // What follows a header is aligned as malloc aligns.
  static_assert(sizeof(Block) % alignof(std::max_align_t) == 0 &&
                sizeof(LargeRun) % alignof(std::max_align_t) == 0);
  if (bytes >= kLargeRunBytes) return allocate_large(bytes);
  std::size_t block_bytes = std::max(next_block_bytes_, kFirstBlockBytes);
  while (block_bytes < sizeof(Block) + bytes + alignment) block_bytes *= 2;
  const bool mapped =
      block_bytes == kHugePageBytes && heap_bytes_ >= kHugePagesFrom;
  auto* block = static_cast<Block*>(mapped ? map_huge_block(block_bytes)
                                           : std::malloc(block_bytes));
  if (block == nullptr) throw std::bad_alloc();
  block->next = blocks_;
  block->bytes = block_bytes;
  block->mapped = mapped;
  blocks_ = block;
  heap_bytes_ += block_bytes;
  next_block_bytes_ = std::min(block_bytes * 2, kLargestBlockBytes);
  // What is left of the block before goes unused.
  cursor_ = reinterpret_cast<char*>(block + 1);
  end_ = reinterpret_cast<char*>(block) + block_bytes;
  poison(cursor_, static_cast<std::size_t>(end_ - cursor_));
  return allocate(bytes, alignment);
}

void* Arena::allocate_large(std::size_t bytes) {
  auto* run = static_cast<LargeRun*>(std::malloc(sizeof(LargeRun) + bytes));
  if (run == nullptr) throw std::bad_alloc();
  run->previous = nullptr;
  run->next = large_;
  if (large_ != nullptr) large_->previous = run;
  large_ = run;
  heap_bytes_ += sizeof(LargeRun) + bytes;
  return run + 1;
}

Arena::Pool* Arena::pool_for(std::size_t unit) {
  for (Pool& pool : pools_) {
    if (pool.unit == unit) return &pool;
    if (pool.unit == 0) {
      pool.unit = unit;
      return &pool;
    }
  }
  return nullptr;  // more element sizes than pools: runs are not reused
}

void* Arena::take_run(std::size_t unit, unsigned size_class) {
  const std::size_t bytes = unit << size_class;
  if (bytes >= kLargeRunBytes) return allocate_large(bytes);
  if (Pool* pool = pool_for(unit); pool != nullptr) {
    if (void* run = pool->free[size_class]; run != nullptr) {
      unpoison(run, bytes);
      std::memcpy(&pool->free[size_class], run, sizeof(void*));
      return run;
    }
  }
  return allocate(bytes, kRunAlignment);
}

void Arena::give_run(void* run, std::size_t unit, unsigned size_class) {
  const std::size_t bytes = unit << size_class;
  if (bytes >= kLargeRunBytes) {
    auto* large = static_cast<LargeRun*>(run) - 1;
    (large->previous != nullptr ? large->previous->next : large_) = large->next;
    if (large->next != nullptr) large->next->previous = large->previous;
    heap_bytes_ -= sizeof(LargeRun) + bytes;
    std::free(large);
    return;
  }
  Pool* pool = pool_for(unit);
  if (pool == nullptr) return;
  std::memcpy(run, &pool->free[size_class], sizeof(void*));
  pool->free[size_class] = run;
  // The link too, which take_run unpoisons before it reads it: a stale
  // pointer to the run's first element is caught like any other.
  poison(run, bytes);
}

void* Arena::regrow_run(void* run, std::size_t used, std::size_t unit,
                        unsigned size_class) {
  const std::size_t bytes = unit << size_class;
  if (run != nullptr && (bytes >> 1) >= kLargeRunBytes) {
    // Both runs are large: the heap may grow the old one where it is, or
    // move its pages without copying them.
    auto* large = static_cast<LargeRun*>(run) - 1;
    auto* moved =
        static_cast<LargeRun*>(std::realloc(large, sizeof(LargeRun) + bytes));
    if (moved == nullptr) throw std::bad_alloc();
    (moved->previous != nullptr ? moved->previous->next : large_) = moved;
    if (moved->next != nullptr) moved->next->previous = moved;
    heap_bytes_ += bytes >> 1;
    return moved + 1;
  }
  void* fresh = take_run(unit, size_class);
  if (run != nullptr) {
    std::memcpy(fresh, run, used);
    give_run(run, unit, size_class - 1);
  }
  return fresh;
}

void* Arena::fit_run(void* run, std::size_t count, std::size_t unit,
                     unsigned size_class) {
  if ((unit << size_class) >= kLargeRunBytes) return run;
  void* fitted = allocate(count * unit, kRunAlignment);
  std::memcpy(fitted, run, count * unit);
  give_run(run, unit, size_class);
  return fitted;
}

TextStore::TextStore()
    : own_(std::make_unique<Arena>()), arena_(own_.get()) {}

static_assert(std::is_trivially_destructible_v<Table> &&
              std::is_trivially_destructible_v<Array>);
// The document holds one per key; keep them from growing unnoticed.
static_assert(sizeof(Value) <= 24 && sizeof(Entry) <= 48);

DateTime Value::datetime() const {
  DateTime out;
  const std::uint32_t packed = text_size_;
  out.form = static_cast<DateTime::Form>(narrow_field(packed, kFormShift, 2));
  out.month = narrow_field(packed, kMonthShift, 4);
  out.day = narrow_field(packed, kDayShift, 5);
  out.hour = narrow_field(packed, kHourShift, 5);
  out.minute = narrow_field(packed, kMinuteShift, 6);
  out.second = narrow_field(packed, kSecondShift, 6);
  out.has_seconds = narrow_field(packed, kHasSecondsShift, 1) != 0;
  out.year = static_cast<std::int16_t>(datetime_wide_ & 0xFFFF);
  out.offset_minutes =
      static_cast<std::int16_t>((datetime_wide_ >> 16) & 0xFFFF);
  out.nanosecond = static_cast<std::uint32_t>(datetime_wide_ >> 32);
  return out;
}

void Value::set_datetime(const DateTime& datetime) {
  text_size_ = std::uint32_t{static_cast<std::uint8_t>(datetime.form)}
                   << kFormShift |
               std::uint32_t{datetime.month} << kMonthShift |
               std::uint32_t{datetime.day} << kDayShift |
               std::uint32_t{datetime.hour} << kHourShift |
               std::uint32_t{datetime.minute} << kMinuteShift |
               std::uint32_t{datetime.second} << kSecondShift |
               std::uint32_t{datetime.has_seconds} << kHasSecondsShift;
  datetime_wide_ =
      std::uint64_t{static_cast<std::uint16_t>(datetime.year)} |
      std::uint64_t{static_cast<std::uint16_t>(datetime.offset_minutes)} << 16 |
      std::uint64_t{datetime.nanosecond} << 32;
}

std::uint32_t Table::tag_of(std::string_view key) {
  const std::uint64_t h = KeyHash{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

Table::Slot* Table::probe(std::string_view key, std::uint32_t tag) const {
  const std::size_t mask = slot_count() - 1;
  const Entry* entries = entries_.data();
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    Slot* slot = index_ + i;
    if (slot->position == 0) return slot;
    if (slot->tag == tag && entries[slot->position - 1].key == key) {
      return slot;
    }
  }
}

Value* Table::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

const Value* Table::find(std::string_view key) const {
  if (index_ == nullptr) {
    for (const Entry& entry : entries_) {
      if (entry.key == key) return &entry.value;
    }
    return nullptr;
  }
  const Slot* slot = probe(key, tag_of(key));
  if (slot->position == 0) return nullptr;
  return &entries_.data()[slot->position - 1].value;
}

void Table::index_entry(std::uint32_t tag, std::uint32_t position) {
  const std::size_t mask = slot_count() - 1;
  std::size_t i = tag & mask;
  while (index_[i].position != 0) i = (i + 1) & mask;
  index_[i] = Slot{tag, position};
}

// The tags keep the low bits of the hash, so growing needs no hashing.
void Table::rebuild_index(unsigned size_class) {
  Arena& arena = entries_.arena();
  Slot* const old = index_;
  const std::size_t old_count = slot_count();
  const unsigned old_class = index_class_;
  index_ = static_cast<Slot*>(arena.take_run(sizeof(Slot), size_class));
  index_class_ = static_cast<std::uint8_t>(size_class);
  std::memset(static_cast<void*>(index_), 0, sizeof(Slot) << size_class);
  if (old == nullptr) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      index_entry(tag_of(entries_[i].key), static_cast<std::uint32_t>(i + 1));
    }
    return;
  }
  for (std::size_t i = 0; i < old_count; ++i) {
    if (old[i].position != 0) index_entry(old[i].tag, old[i].position);
  }
  arena.give_run(old, sizeof(Slot), old_class);
}

Value& Table::append(std::string_view key, Span key_span, std::uint32_t tag,
                     Slot* free_slot) {
  if (entries_.empty() && origin_ == TableOrigin::kHeader) [[unlikely]] {
    entries_.start_with(kHeaderFirstClass);
  }
  // Made in place and then given its key: built whole, the entry would be
  // assembled on the stack from narrow stores and copied with wide loads,
  // which wait for those stores.
  Entry& entry = entries_.emplace_back();
  entry.key = key;
  entry.key_span = key_span;
  const std::size_t size = entries_.size();
  const auto position = static_cast<std::uint32_t>(size);
  if (index_ == nullptr) {
    if (size > kLinearScanLimit) {
      unsigned size_class = kFirstIndexClass;
      while ((std::size_t{3} << size_class) < size * 4) ++size_class;
      rebuild_index(size_class);  // takes in every entry, this one too
    }
  } else if (size * 4 > slot_count() * 3) {
    rebuild_index(index_class_ + 1u);
    index_entry(tag, position);
  } else if (free_slot != nullptr) {
    *free_slot = Slot{tag, position};
  } else {
    index_entry(tag, position);
  }
  return entry.value;
}

Table::Placement Table::find_or_add(std::string_view key, Span key_span) {
  if (index_ == nullptr) {
    for (Entry& entry : entries_) {
      if (entry.key == key) return Placement{&entry.value, false};
    }
    return Placement{&append(key, key_span, 0, nullptr), true};
  }
  const std::uint32_t tag = tag_of(key);
  Slot* slot = probe(key, tag);
  if (slot->position != 0) {
    return Placement{&entries_.data()[slot->position - 1].value, false};
  }
  return Placement{&append(key, key_span, tag, slot), true};
}

Value& Table::insert(std::string_view key, Span key_span, Value value) {
  const std::uint32_t tag = index_ == nullptr ? 0 : tag_of(key);
  Value& placed = append(key, key_span, tag, nullptr);
  placed = value;
  return placed;
}

std::vector<const Entry*> Table::sorted_entries() const {
  std::vector<const Entry*> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& entry : entries_) sorted.push_back(&entry);
  // string_view compares through char_traits<char>, which orders bytes as
  // unsigned values and puts a prefix before its extensions.
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry* a, const Entry* b) { return a->key < b->key; });
  return sorted;
}

Document::Document(std::string_view text)
    : arena_(std::make_unique<Arena>()), texts_(*arena_), text_(text) {
  root_.kind = ValueKind::kTable;
  root_.table = new_table(TableOrigin::kHeader);
}

std::string dump(const Document& document, bool with_spans) {
  // One level per open table or array; `next` is the entry or item to print
  // next.
  struct Level {
    const Value* value;
    std::size_t next;
  };
  std::string out;
  std::vector<Level> levels;

  // Prints a scalar whole, or opens a container and pushes its level.
  auto open = [&](const Value& value, bool is_root) {
    switch (value.kind) {
      case ValueKind::kString:
        out += "str(";
        out += value.text();
        out += ')';
        break;
      case ValueKind::kInteger:
        out += "int";
        if (value.radix != 10) out += std::to_string(value.radix);
        out += '(';
        out += value.text();
        out += ')';
        break;
      case ValueKind::kFloat:
        out += "float(";
        out += value.text();
        out += ')';
        break;
      case ValueKind::kBoolean:
        out += value.boolean ? "bool(true)" : "bool(false)";
        break;
      case ValueKind::kDateTime:
        out += "datetime(";
        out += document.written(value.span);
        out += ')';
        break;
      case ValueKind::kTable:
        if (value.table == nullptr) {
          out += "table?";
          break;
        }
        if (!is_root) out += origin_name(value.table->origin());
        out += '{';
        levels.push_back(Level{&value, 0});
        return;
      case ValueKind::kArray:
        if (value.array == nullptr) {
          out += "array?";
          break;
        }
        out += value.array->of_tables ? "[[" : "[";
        levels.push_back(Level{&value, 0});
        return;
    }
    if (with_spans) append_span(out, value.span);
  };

  open(document.root(), true);
  while (!levels.empty()) {
    Level& level = levels.back();
    const Value& value = *level.value;
    if (value.kind == ValueKind::kTable) {
      const std::span<const Entry> entries = value.table->entries();
      if (level.next < entries.size()) {
        const Entry& entry = entries[level.next];
        if (level.next++ > 0) out += ' ';
        out += entry.key;
        if (with_spans) append_span(out, entry.key_span);
        out += '=';
        open(entry.value, false);  // may invalidate `level`
        continue;
      }
      out += '}';
    } else {
      const auto& items = value.array->items;
      if (level.next < items.size()) {
        if (level.next++ > 0) out += ' ';
        open(items[level.next - 1], false);
        continue;
      }
      out += value.array->of_tables ? "]]" : "]";
    }
    if (with_spans) append_span(out, value.span);
    levels.pop_back();
  }
  return out;
}

}  // namespace quorin
