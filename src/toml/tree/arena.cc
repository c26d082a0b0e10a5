// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "base/huge_pages.h"
#include "toml/tree/value.h"

namespace quorin {
namespace {

// The first blocks are small, so a configuration of a few lines costs one
// small allocation; later ones grow with the document. Runs of a sixteenth
// of the largest block or more are allocated on their own: a block then
// never wastes more than that at its end, and a large table's outgrown runs
// go back to the heap at once rather than waiting on a free list for a
// table as large (the root of a document of many tables leaves about as
// much again as it holds there, at a quarter).
constexpr std::size_t kFirstBlockBytes = std::size_t{16} << 10;
constexpr std::size_t kLargestBlockBytes = std::size_t{2} << 20;
constexpr std::size_t kLargeRunBytes = kLargestBlockBytes / 16;

// Once a tree is large, its blocks are mapped on their own, aligned to and
// as large as a huge page, and offered to the kernel as one: the tree then
// costs one page fault per block instead of one per 4 KiB page, and faults
// are most of what building a large tree costs the system: on small pages
// a fault costs about as much again as zeroing the page. A huge page is
// resident whole as soon as it is touched, so a tree starts on small pages,
// the blocks below the largest size, and huge ones come once those hold
// about as much as one: the last block's unused part is never more than
// what came before. A tree of a text of a huge page or more starts on huge
// pages, since it holds more than the text. Where huge pages are off, the
// advice is ignored and nothing changes.
constexpr std::size_t kHugePagesFrom = std::size_t{2} << 20;
static_assert(kLargestBlockBytes == kHugePageBytes);

// A block near the end of the text is mapped on small pages, and says so:
// were huge pages on for every mapping, a block of their size would be one,
// resident whole for the little the tree still needs.
void* map_small_block(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  madvise(block, bytes, MADV_NOHUGEPAGE);
  return block;
}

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
  advise_huge_pages(block, bytes);
  return block;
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

// The tree packs the addresses of what it keeps here into 48 bits
// (packed_text in value.h): a block or run past them is refused as one the
// heap could not give, once per block rather than once per value. Each is
// linked into the arena before it is checked, so that the arena frees it.
void refuse_unless_packable(const void* memory, std::size_t bytes) {
  if (!packed_text::fits(reinterpret_cast<std::uintptr_t>(memory), bytes))
      [[unlikely]] {
    throw std::bad_alloc();
  }
}

}  // namespace

struct alignas(std::max_align_t) Arena::Block {
  Block* next;
  std::size_t bytes;
  bool mapped;  // by map_huge_block or map_small_block, not by malloc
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

// NOLINTNEXTLINE(misc-no-recursion): one level, see allocate().
void* Arena::allocate_slow(std::size_t bytes, std::size_t alignment) {
  // What follows a header is aligned as malloc aligns.
  static_assert(sizeof(Block) % alignof(std::max_align_t) == 0 &&
                sizeof(LargeRun) % alignof(std::max_align_t) == 0);
  if (bytes >= kLargeRunBytes) return allocate_large(bytes);
  // A text of a huge page or more makes a tree of at least as much.
  const bool large = expected_text_bytes_ >= kHugePagesFrom;
  std::size_t block_bytes = large
                                ? kLargestBlockBytes
                                : std::max(next_block_bytes_, kFirstBlockBytes);
  while (block_bytes < sizeof(Block) + bytes + alignment) block_bytes *= 2;
  const bool mapped =
      block_bytes == kHugePageBytes && (large || heap_bytes_ >= kHugePagesFrom);
  const bool huge = mapped && !rest_fits_small_pages();
  void* memory = nullptr;
  if (!mapped) {
    memory = std::malloc(block_bytes);
  } else if (huge) {
    memory = map_huge_block(block_bytes);
  } else {
    memory = map_small_block(block_bytes);
  }
  auto* block = static_cast<Block*>(memory);
  if (block == nullptr) throw std::bad_alloc();
  block->next = blocks_;
  block->bytes = block_bytes;
  block->mapped = mapped;
  blocks_ = block;
  heap_bytes_ += block_bytes;
  refuse_unless_packable(block, block_bytes);
  next_block_bytes_ = std::min(block_bytes * 2, kLargestBlockBytes);
  // What is left of the block before goes unused.
  cursor_ = reinterpret_cast<char*>(block + 1);
  end_ = reinterpret_cast<char*>(block) + block_bytes;
  poison(cursor_, static_cast<std::size_t>(end_ - cursor_));
  return allocate(bytes, alignment);
}

// Whether the tree is likely to need less than a huge page more: what it
// took per byte of the text so far, times the bytes still to come. The
// position is that of the last key, so a guess that errs does so towards
// huge pages, which are faster to fault in; all a wrong guess costs is
// speed or a part of a page.
bool Arena::rest_fits_small_pages() const {
  if (position_ == 0 || heap_bytes_ == 0) return false;
  const std::size_t rest =
      expected_text_bytes_ > position_ ? expected_text_bytes_ - position_ : 0;
  // rest * heap_bytes_ / position_ < kHugePageBytes, without overflow.
  return static_cast<double>(rest) * static_cast<double>(heap_bytes_) <
         static_cast<double>(kHugePageBytes) * static_cast<double>(position_);
}

void* Arena::allocate_large(std::size_t bytes) {
  auto* run = static_cast<LargeRun*>(std::malloc(sizeof(LargeRun) + bytes));
  if (run == nullptr) throw std::bad_alloc();
  run->previous = nullptr;
  run->next = large_;
  if (large_ != nullptr) large_->previous = run;
  large_ = run;
  heap_bytes_ += sizeof(LargeRun) + bytes;
  refuse_unless_packable(run, sizeof(LargeRun) + bytes);  // linked, as above
  return run + 1;
}

void Arena::set_text(std::string_view text) {
  refuse_unless_packable(text.data(), text.size());
  text_ = text.data();
  text_size_ = text.size();
}

namespace {

struct KeptKeyRecord {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t size;
};

constexpr std::size_t kKeptKeyLimit = std::size_t{1} << 31;

}  // namespace

std::uint32_t Arena::keep_key(std::string_view key, Span span) {
  const std::size_t offset = (kept_keys_.size() + 3) & ~std::size_t{3};
  const std::size_t end = offset + sizeof(KeptKeyRecord) + key.size();
  if (end > kKeptKeyLimit) throw std::bad_alloc();
  kept_keys_.resize(end);
  const KeptKeyRecord record{static_cast<std::uint32_t>(span.start),
                             static_cast<std::uint32_t>(span.end),
                             static_cast<std::uint32_t>(key.size())};
  std::memcpy(kept_keys_.data() + offset, &record, sizeof record);
  if (!key.empty()) {
    std::memcpy(kept_keys_.data() + offset + sizeof record, key.data(),
                key.size());
  }
  return static_cast<std::uint32_t>(offset);
}

std::string_view Arena::kept_key(std::uint32_t offset) const {
  KeptKeyRecord record{};
  std::memcpy(&record, kept_keys_.data() + offset, sizeof record);
  return std::string_view(kept_keys_.data() + offset + sizeof record,
                          record.size);
}

Span Arena::kept_key_span(std::uint32_t offset) const {
  KeptKeyRecord record{};
  std::memcpy(&record, kept_keys_.data() + offset, sizeof record);
  return Span{record.start, record.end};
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
    refuse_unless_packable(moved, sizeof(LargeRun) + bytes);  // linked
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

}  // namespace quorin
