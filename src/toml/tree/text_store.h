// SPDX-License-Identifier: Apache-2.0
// Where the decoders keep the texts they had to change (an escape
// resolved, an underscore dropped): copies in the document's arena, which
// live as long as the document. Each copy has its length in the four bytes
// before it, since the tree keeps the length of a text only where it
// follows from the text's span (see packed_text in value.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "toml/tree/arena.h"
#include "toml/tree/value.h"

namespace quorin {

// Owns decoded texts that differ from what the configuration text holds,
// as copies in an arena.
class TextStore {
 public:
  // With an arena of its own.
  TextStore() : own_(std::make_unique<Arena>()), arena_(own_.get()) {}
  // Keeping its texts in `arena`, which must outlive the views.
  explicit TextStore(Arena& arena) : arena_(&arena) {}

  std::string_view keep(const std::string& text) {
    return keep(std::string_view(text));
  }
  // A copy of `text`, for a decoder that builds its result in a buffer it
  // reuses.
  std::string_view keep(std::string_view text) {
    char* copy = room(text.size());
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    set_size(copy, text.size());
    return std::string_view(copy, text.size());
  }
  // Gives `value`, its span set, the text `text` as the tree can keep it
  // (see packed_text in value.h): itself when its length follows from the
  // span or it is the copy made last, which has its length before it;
  // otherwise a copy. A decoder's view may have lost bytes at its ends that
  // no delimiter count covers, such as a multi-line string's trimmed
  // trailing whitespace.
  void set_text(Value& value, std::string_view text) {
    if (!value.set_text_if_fits(text)) {
      value.set_text(text.data() == last_ ? text : keep(text));
    }
  }
  std::string_view keep(const char* text) = delete;
  // A copy of `text` without its bytes equal to `dropped`: a number without
  // its underscores.
  std::string_view keep_without(std::string_view text, char dropped) {
    char* copy = room(text.size());
    std::size_t size = 0;
    for (const char c : text) {
      copy[size] = c;
      size += c != dropped ? 1 : 0;
    }
    set_size(copy, size);
    return std::string_view(copy, size);
  }

 private:
  // Room for `size` bytes after their 32-bit length; texts are under 4 GiB
  // (reader.h).
  char* room(std::size_t size) {
    char* copy =
        static_cast<char*>(arena_->allocate(sizeof(std::uint32_t) + size, 1)) +
        sizeof(std::uint32_t);
    last_ = copy;
    return copy;
  }
  static void set_size(char* copy, std::size_t size) {
    const auto length = static_cast<std::uint32_t>(size);
    std::memcpy(copy - sizeof length, &length, sizeof length);
  }

  std::unique_ptr<Arena> own_;
  Arena* arena_;
  const char* last_ = nullptr;  // the copy made last
};

}  // namespace quorin
