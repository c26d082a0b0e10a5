#include "config/document.h"
namespace quorin {
Value* Table::find(std::string_view) { return nullptr; }
const Value* Table::find(std::string_view) const { return nullptr; }
Value& Table::insert(std::string_view key, Span key_span, Value value) { return entries_.emplace_back(Entry{key, key_span, value}).value; }
std::vector<const Entry*> Table::sorted_entries() const { return {}; }
Document::Document() { root_.kind = ValueKind::kTable; root_.table = new_table(TableOrigin::kHeader); }
std::string dump(const Document&) { return {}; }
}  // namespace quorin
