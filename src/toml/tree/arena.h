// SPDX-License-Identifier: Apache-2.0
// The arena that holds a document tree: bump allocation from a few large
// blocks that are freed whole, free lists of the runs that growing arrays
// leave behind, and ArenaArray, the growable array on top of it. Nothing
// cut from an arena has a destructor, so freeing a tree of any size or depth
// costs one call per block.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "toml/faults/span.h"

// Under AddressSanitizer the arena marks what it has not handed out, and
// runs it took back, as unaddressable, so a stale pointer into the tree is
// caught as it would be with the heap.
#if defined(__SANITIZE_ADDRESS__)
#define QUORIN_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORIN_ARENA_POISON 1
#endif
#endif
#ifdef QUORIN_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace quorin {

// Bump allocation from blocks that grow geometrically, so a document of any
// size takes few allocations from the heap and gives them all back at once.
// The growable arrays of the tree ask for runs of 2^k elements; a run an
// array outgrows goes on a free list of its element size and class and is
// handed to the next array that reaches that class, so growing does not
// leave dead runs behind. Runs too large for a block get a heap allocation
// of their own, which is returned at once when outgrown. What the arena
// hands out stays where it is (an array's elements move only when the array
// grows): a pointer into it lives as long as the arena.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // `alignment` is a power of two no larger than alignof(std::max_align_t).
  // It calls allocate_slow at most once, which makes room and comes back
  // here, where the request then fits.
  // NOLINTNEXTLINE(misc-no-recursion)
  void* allocate(std::size_t bytes, std::size_t alignment) {
    const std::size_t pad = (alignment - 1) & (0 - reinterpret_cast<std::uintptr_t>(cursor_));
    if (bytes + pad <= static_cast<std::size_t>(end_ - cursor_)) {
      char* at = cursor_ + pad;
      cursor_ = at + bytes;
#ifdef QUORIN_ARENA_POISON
      ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
      return at;
    }
    return allocate_slow(bytes, alignment);
  }

  static constexpr std::size_t kRunAlignment = alignof(void*);

  // Told the length of the text a tree is built from: a tree of a long text
  // is large from its first key on, so its blocks are huge pages from the
  // first one (see arena.cc).
  void expect_text(std::size_t bytes) { expected_text_bytes_ = bytes; }
  // Told how far into that text the tree has got: its last block is then
  // on small pages when the rest of the text is likely to need less than a
  // huge page (see arena.cc).
  void note_position(std::size_t offset) { position_ = offset; }

  // The configuration text the tree built here was read from, or null:
  // keys that are views of it are kept as their place in it (see Entry).
  const char* text() const { return text_; }
  std::size_t text_size() const { return text_size_; }

  // Keys that are not views of the text, each with its span, in one
  // buffer: a key is then its offset there, below 2^31 (see Entry), and
  // the buffer may move as it grows. Throws std::bad_alloc past that.
  std::uint32_t keep_key(std::string_view key, Span span);
  std::string_view kept_key(std::uint32_t offset) const;
  Span kept_key_span(std::uint32_t offset) const;
  // Throws std::bad_alloc for a text whose addresses the tree cannot pack
  // (packed_text::fits in value.h), as for memory the arena cannot get.
  void set_text(std::string_view text);

  // A run of 2^size_class elements of `unit` bytes each, aligned to
  // kRunAlignment.
  void* take_run(std::size_t unit, unsigned size_class);
  // Gives back a run that take_run returned with the same unit and class.
  void give_run(void* run, std::size_t unit, unsigned size_class);
  // A run of class `size_class` holding the first `used` bytes of `run`, a
  // run of the class below (or null), which is given back.
  void* regrow_run(void* run, std::size_t used, std::size_t unit,
                   unsigned size_class);
  // A run of exactly `count` elements holding the first `count` of `run`,
  // a run of class `size_class` with more than `count`, which is given
  // back; or `run` itself when it is a large run, which stays as it is.
  // What fit_run returns counts afterwards as a run of the largest class
  // it holds, for give_run and regrow_run alike.
  void* fit_run(void* run, std::size_t count, std::size_t unit,
                unsigned size_class);

  // Bytes taken from the heap so far, blocks and large runs alike: what
  // the tree costs in memory.
  std::size_t heap_bytes() const { return heap_bytes_; }

 private:
  struct Block;
  struct LargeRun;
  // One free list per class for each element size in use.
  static constexpr unsigned kClasses = 32;
  static constexpr int kPools = 4;
  struct Pool {
    std::size_t unit = 0;
    void* free[kClasses] = {};
  };

  void* allocate_slow(std::size_t bytes, std::size_t alignment);
  bool rest_fits_small_pages() const;
  void* allocate_large(std::size_t bytes);
  Pool* pool_for(std::size_t unit);

  char* cursor_ = nullptr;
  char* end_ = nullptr;
  Block* blocks_ = nullptr;
  LargeRun* large_ = nullptr;  // doubly linked, so one can go at any time
  std::size_t next_block_bytes_ = 0;
  std::size_t heap_bytes_ = 0;
  const char* text_ = nullptr;
  std::size_t text_size_ = 0;
  // Records of a TextSpan and a length, then the key's bytes, each record
  // at a multiple of four.
  std::vector<char> kept_keys_;
  std::size_t expected_text_bytes_ = 0;
  std::size_t position_ = 0;
  Pool pools_[kPools];
};

// A growable array whose storage comes from an arena: contiguous, in
// insertion order, with a capacity that doubles from `kFirstClass`. It has
// no destructor; the arena owns the storage, and is handed to every call
// that may take or give back room, so the array is 16 bytes: the tree
// holds one per table and array. Two bytes of it are its owner's (see
// owner_bytes), so that a table or an array needs no padding of its own.
// Pointers to elements live until the next push_back that has to grow, or
// the next shrink_to_fit.
template <class T, unsigned kFirstClass = 0>
class ArenaArray {
  static_assert(std::is_trivially_copyable_v<T> &&
                std::is_trivially_destructible_v<T>);
  static_assert(sizeof(T) >= sizeof(void*), "a free run holds a pointer");
  static_assert(alignof(T) <= Arena::kRunAlignment);

 public:
  ArenaArray() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether the next emplace_back finds room without growing.
  bool has_room() const { return size_ < capacity(); }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return span()[i]; }
  const T& operator[](std::size_t i) const { return span()[i]; }
  T& front() { return span().front(); }
  const T& front() const { return span().front(); }
  T& back() { return span().back(); }
  const T& back() const { return span().back(); }
  std::span<T> span() { return {data_, size_}; }
  std::span<const T> span() const { return {data_, size_}; }

  // Room its owner keeps small fields in.
  std::uint8_t* owner_bytes() { return owner_; }
  const std::uint8_t* owner_bytes() const { return owner_; }

  void push_back(const T& value, Arena& arena) {
    if (size_ == capacity()) [[unlikely]] {
      const T copy = value;  // `value` may sit in the run being left
      grow(arena);
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = value;
  }
  // A new last element made in place from `args`.
  template <class... Args>
  T& emplace_back(Arena& arena, Args&&... args) {
    if (size_ == capacity()) [[unlikely]] {
      grow(arena);
    }
    return *new (static_cast<void*>(data_ + size_++))
        T{std::forward<Args>(args)...};
  }
  // The same, where has_room() was just found true: no second look.
  template <class... Args>
  T& emplace_back_in_room(Args&&... args) {
    assert(has_room());
    return *new (static_cast<void*>(data_ + size_++))
        T{std::forward<Args>(args)...};
  }
  // For an array that has no run yet: one of 2^size_class elements at
  // once, rather than growing to it.
  void start_with(unsigned size_class, Arena& arena) {
    if (data_ != nullptr) return;
    data_ = static_cast<T*>(arena.take_run(sizeof(T), size_class));
    class_ = static_cast<std::uint8_t>(size_class);
  }
  // Empties the array and keeps its run for the elements to come; a
  // fitted run, which holds no more than it held, is let go.
  void clear() {
    if (fitted_) {
      data_ = nullptr;
      class_ = 0;
      fitted_ = false;
    }
    size_ = 0;
  }
  // Moves the elements to a run of their number and gives the larger one
  // back, for the next array of this element size to take; the capacity is
  // then the size, and a later push_back grows as usual.
  void shrink_to_fit(Arena& arena) {
    if (size_ == capacity() || size_ == 0) return;
    T* const fitted =
        static_cast<T*>(arena.fit_run(data_, size_, sizeof(T), size_class()));
    if (fitted == data_) return;  // a large run, kept
    data_ = fitted;
    fitted_ = true;
  }

 private:
  // A fitted run holds exactly its elements until the next push_back,
  // which grows it; any other run holds 2^class_.
  std::size_t capacity() const {
    if (data_ == nullptr) return 0;
    return fitted_ ? size_ : std::size_t{1} << class_;
  }
  // The largest class the run holds.
  unsigned size_class() const {
    return fitted_ ? static_cast<unsigned>(std::bit_width(size_)) - 1 : class_;
  }
  void grow(Arena& arena) {
    const unsigned size_class =
        data_ == nullptr ? kFirstClass : this->size_class() + 1;
    data_ = static_cast<T*>(
        arena.regrow_run(data_, size_ * sizeof(T), sizeof(T), size_class));
    class_ = static_cast<std::uint8_t>(size_class);
    fitted_ = false;
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint8_t class_ = 0;
  bool fitted_ = false;
  std::uint8_t owner_[2] = {};
};

}  // namespace quorin
