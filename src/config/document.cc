#include "config/document.h"

#include <algorithm>
#include <chrono>
#include <cstring>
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
// which a configuration file can know in advance.
std::uint64_t process_seed() {
  static const std::uint64_t seed = [] {
    static const int anchor = 0;
    const auto ticks = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const auto address =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&anchor));
    return fold_multiply(ticks ^ kMix0, address ^ kMix1);
  }();
  return seed;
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
  std::uint64_t h = process_seed() ^ fold_multiply(key.size(), kMix0);
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + i, 8);
    h = fold_multiply(word ^ kMix1, h ^ kMix2);
  }
  if (i < key.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + i, key.size() - i);
    h = fold_multiply(word ^ kMix2, h ^ kMix1);
  }
  return static_cast<std::size_t>(fold_multiply(h, kMix0));
}

Value* Table::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

std::uint32_t Table::tag_of(std::string_view key) {
  const std::uint64_t h = KeyHash{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

const Value* Table::find(std::string_view key) const {
  if (index_.empty()) {
    for (const Entry& entry : entries_) {
      if (entry.key == key) return &entry.value;
    }
    return nullptr;
  }
  const std::uint32_t tag = tag_of(key);
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    const Slot& slot = index_[i];
    if (slot.position == 0) return nullptr;
    if (slot.tag == tag && entries_[slot.position - 1].key == key) {
      return &entries_[slot.position - 1].value;
    }
  }
}

void Table::index_entry(std::uint32_t tag, std::uint32_t position) {
  const std::size_t mask = index_.size() - 1;
  std::size_t i = tag & mask;
  while (index_[i].position != 0) i = (i + 1) & mask;
  index_[i] = Slot{tag, position};
}

// The tags keep the low bits of the hash, so growing needs no hashing.
void Table::rebuild_index(std::size_t capacity) {
  std::vector<Slot> old = std::move(index_);
  index_.assign(capacity, Slot{});
  if (old.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      index_entry(tag_of(entries_[i].key), static_cast<std::uint32_t>(i + 1));
    }
    return;
  }
  for (const Slot& slot : old) {
    if (slot.position != 0) index_entry(slot.tag, slot.position);
  }
}

Value& Table::insert(std::string_view key, Span key_span, Value value) {
  entries_.push_back(Entry{key, key_span, value});
  const std::size_t size = entries_.size();
  if (index_.empty()) {
    if (size > kLinearScanLimit) {
      std::size_t capacity = 32;
      while (capacity < size * 2) capacity *= 2;
      rebuild_index(capacity);  // takes in every entry, this one too
    }
  } else {
    if (size * 2 > index_.size()) rebuild_index(index_.size() * 2);
    index_entry(tag_of(key), static_cast<std::uint32_t>(size));
  }
  return entries_.back().value;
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

Document::Document() {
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
        out += value.text;
        out += ')';
        break;
      case ValueKind::kInteger:
        out += "int";
        if (value.radix != 10) out += std::to_string(value.radix);
        out += '(';
        out += value.text;
        out += ')';
        break;
      case ValueKind::kFloat:
        out += "float(";
        out += value.text;
        out += ')';
        break;
      case ValueKind::kBoolean:
        out += value.boolean ? "bool(true)" : "bool(false)";
        break;
      case ValueKind::kDateTime:
        out += "datetime(";
        out += value.text;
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
      const std::vector<Entry>& entries = value.table->entries();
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
      const std::vector<Value>& items = value.array->items;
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
