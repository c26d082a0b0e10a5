// SPDX-License-Identifier: Apache-2.0
// Where the decoders keep the texts they had to change (an escape
// resolved, an underscore dropped): copies in the document's arena, which
// live as long as the document.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "toml/tree/arena.h"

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
    if (text.empty()) return std::string_view("");
    char* copy = static_cast<char*>(arena_->allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return std::string_view(copy, text.size());
  }
  std::string_view keep(const char* text) = delete;
  // A copy of `text` without its bytes equal to `dropped`: a number without
  // its underscores.
  std::string_view keep_without(std::string_view text, char dropped) {
    char* copy = static_cast<char*>(arena_->allocate(text.size(), 1));
    std::size_t size = 0;
    for (const char c : text) {
      copy[size] = c;
      size += c != dropped ? 1 : 0;
    }
    return std::string_view(copy, size);
  }

 private:
  std::unique_ptr<Arena> own_;
  Arena* arena_;
};

}  // namespace quorin
