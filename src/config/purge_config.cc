// SPDX-License-Identifier: Apache-2.0
#include "config/purge_config.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toml/faults/faults.h"
#include "toml/reader.h"
#include "toml/tree/document.h"
#include "toml/tree/value.h"
#include "toml/values/convert.h"

namespace quorin {

const std::size_t kMaxConfigSize = kMaxTextSize;

ConfigParseError config_too_large() { return text_too_large(); }

namespace {

constexpr std::string_view kStoreKey = "lancedb_path";

// A record fault at the value where it arose. The enclosing values would
// only offer their spans after this one, which changes nothing once a span
// is set, so the innermost literal is what the user sees.
ConfigParseError fault_at(const Value& value, std::string message) {
  ConfigParseError fault = ConfigParseError::from_message(std::move(message));
  fault.fill_span(value.span);
  return fault;
}
ConfigParseError fault_at(const Value& value, FaultKind kind) {
  return fault_at(value, std::string(fault_description(kind)));
}

// The number fault of one value, from what the assembly found when it
// decoded the number: nothing is converted again.
std::optional<ConfigParseError> number_fault(const Value& value) {
  if (!value.overflows) return std::nullopt;
  if (value.kind == ValueKind::kInteger) {
    return fault_at(value, FaultKind::kIntegerOverflowed);
  }
  if (value.kind == ValueKind::kFloat) {
    return fault_at(value, FaultKind::kFloatOverflowed);
  }
  return std::nullopt;
}

// Calls `visit` on `value` and then on everything inside it, depth first,
// until it returns true; returns whether it did. With `in_key_order` the
// entries of each table are visited in ascending key order, which decides
// which of several faults is reported; without it the walk follows the
// document, which is enough to learn whether there is a fault at all and
// sorts nothing. An explicit stack keeps deep documents off the process
// stack.
template <class Visit>
bool walk_until(const Value& value, bool in_key_order, const Arena& arena,
                Visit visit) {
  struct Level {
    const Value* value;
    std::size_t next = 0;
    std::vector<const Entry*> sorted;
  };
  std::vector<Level> stack;
  auto enter = [&](const Value& child) {
    if (visit(child)) return true;
    if (child.kind == ValueKind::kTable) {
      Level level{&child, 0, {}};
      if (in_key_order) level.sorted = child.table()->sorted_entries(arena);
      stack.push_back(std::move(level));
    } else if (child.kind == ValueKind::kArray) {
      stack.push_back(Level{&child, 0, {}});
    }
    return false;
  };
  if (enter(value)) return true;
  while (!stack.empty()) {
    Level& level = stack.back();
    const Value* child = nullptr;
    if (level.value->kind == ValueKind::kArray) {
      const auto& items = level.value->array()->items;
      if (level.next < items.size()) child = &items[level.next];
    } else if (in_key_order) {
      if (level.next < level.sorted.size()) child = &level.sorted[level.next]->value;
    } else {
      const auto& entries = level.value->table()->entries();
      if (level.next < entries.size()) child = &entries[level.next].value;
    }
    if (child == nullptr) {
      stack.pop_back();
      continue;
    }
    ++level.next;
    if (enter(*child)) return true;  // may invalidate `level`
  }
  return false;
}

bool holds_number_fault(const Value& value, const Arena& arena) {
  return walk_until(value, /*in_key_order=*/false, arena,
                    [](const Value& v) { return v.overflows; });
}

// The first number fault in `value` in key order, depth first: the one a
// value under any key but the path is refused with.
std::optional<ConfigParseError> first_number_fault(const Value& value,
                                                   const Arena& arena) {
  std::optional<ConfigParseError> fault;
  walk_until(value, /*in_key_order=*/true, arena, [&](const Value& v) {
    fault = number_fault(v);
    return fault.has_value();
  });
  return fault;
}

std::string integer_description(const ClassifiedInteger& integer) {
  std::string text = "integer `" + integer_decimal(integer) + "`";
  if (integer.integer_class == IntegerClass::kI128) text += " as i128";
  if (integer.integer_class == IntegerClass::kU128) text += " as u128";
  return text;
}

expected<std::string, ConfigParseError> read_text_value(const Value& value) {
  if (auto fault = number_fault(value)) return unexpected(std::move(*fault));
  switch (value.kind) {
    case ValueKind::kString:
      return std::string(value.text());
    case ValueKind::kBoolean:
      return unexpected(fault_at(
          value, invalid_type_text(std::string("boolean `") +
                                   (value.boolean ? "true" : "false") + "`")));
    case ValueKind::kInteger: {
      // Only the one value that stands where the path should is converted
      // here, to be described.
      const auto integer = classify_integer(value.text(), value.radix());
      if (!integer) {
        return unexpected(fault_at(value, FaultKind::kIntegerOverflowed));
      }
      return unexpected(
          fault_at(value, invalid_type_text(integer_description(*integer))));
    }
    case ValueKind::kFloat: {
      const auto number = convert_float(value.text());
      if (!number) {
        return unexpected(fault_at(value, FaultKind::kFloatOverflowed));
      }
      return unexpected(fault_at(
          value,
          invalid_type_text("floating point `" + render_float(*number) + "`")));
    }
    case ValueKind::kArray:
      return unexpected(fault_at(value, invalid_type_text("sequence")));
    case ValueKind::kDateTime:
    case ValueKind::kTable:
      break;
  }
  return unexpected(fault_at(value, invalid_type_text("map")));
}

// Whether `a` sorts before `b` byte by byte as unsigned values, a prefix
// first.
bool key_less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

expected<PurgeConfig, ConfigParseError> map_root(const Document& document) {
  const Value& root = document.root();
  const Arena& arena = document.arena();
  const bool numbers_may_fail = document.may_hold_unconvertible_number();
  // The root entries are visited in ascending key order and the first fault
  // ends the mapping. The entry whose fault comes first in that order is the
  // faulty entry with the smallest key, which one pass in document order
  // finds without sorting the root; only that entry is then walked in key
  // order, for its first fault.
  const Entry* first_faulty = nullptr;
  std::optional<ConfigParseError> store_fault;
  std::optional<std::string> store_path;
  for (const Entry& entry : root.table()->entries()) {
    const std::string_view key = entry.key(arena);
    if (first_faulty != nullptr &&
        !key_less(key, first_faulty->key(arena))) {
      continue;
    }
    if (key == kStoreKey) {
      auto text = read_text_value(entry.value);
      if (text) {
        store_path = std::move(*text);
      } else {
        store_fault = std::move(text).error();
        first_faulty = &entry;
      }
    } else if (numbers_may_fail && holds_number_fault(entry.value, arena)) {
      first_faulty = &entry;
    }
  }

  // Every fault already carries the span of the value it was made at.
  if (first_faulty != nullptr) {
    return unexpected(
        first_faulty->key(arena) == kStoreKey
            ? std::move(*store_fault)
            : std::move(*first_number_fault(first_faulty->value, arena)));
  }
  if (!store_path) {
    ConfigParseError fault =
        ConfigParseError::from_message(missing_field_text(kStoreKey));
    fault.fill_span(root.span);
    return unexpected(std::move(fault));
  }
  return PurgeConfig{std::move(*store_path)};
}

}  // namespace

expected<PurgeConfig, ConfigParseError> parse_purge_config(
    const std::shared_ptr<const std::string>& text) {
  // The mapping reads the root's values and, for a number that does not
  // convert, where it stands: without one, the tables are all it needs.
  auto document = read_toml(text, Keep::kTables);
  if (!document) return unexpected(std::move(document).error());
  if (document->may_hold_unconvertible_number()) {
    // The number may lie in an array or an inline table that was not
    // kept, and the first in key order is the one reported: read the
    // whole tree. The same text has the same faults, none. The smaller
    // tree is freed first, so the two never stand in memory at once.
    { const Document tables = std::move(*document); }
    document = read_toml(text, Keep::kEverything);
    if (!document) return unexpected(std::move(document).error());
  }
  auto config = map_root(*document);
  if (!config) {
    ConfigParseError fault = std::move(config).error();
    fault.attach_input(text);
    return unexpected(std::move(fault));
  }
  return std::move(*config);
}

}  // namespace quorin
