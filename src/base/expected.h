// SPDX-License-Identifier: Apache-2.0
// The result type of every step of a run: a value or the failure that ended
// the step. g++ 12 in C++23 mode ships std::expected; clang 14, which builds
// the fuzzer, sees no std::expected in this libstdc++, so this header names
// the type through quorin::expected and falls back to a small stand-in with
// the subset the code uses (no and_then / transform: g++ 12 lacks them too).
#pragma once

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>

namespace quorin {
using std::expected;
using std::unexpected;
}  // namespace quorin

#else
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>

namespace quorin {

template <class E>
class unexpected {
 public:
  explicit unexpected(E e) : error_(std::move(e)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class [[nodiscard]] expected {
 public:
  expected()
    requires std::is_default_constructible_v<T>
      : state_(std::in_place_index<0>) {}
  // Never for an expected itself: a copy of a non-const one would pick this
  // over the copy constructor and, for a T such as bool that converts from
  // anything testable, turn a held error into a value.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
             std::is_constructible_v<T, U&&>)
  // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): excluded above.
  expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  expected(unexpected<G> u)
      : state_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] expected<void, E> {
 public:
  expected() = default;
  template <class G>
  expected(unexpected<G> u) : error_(std::in_place, std::move(u).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {}

  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace quorin

#endif
