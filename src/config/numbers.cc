#include "config/numbers.h"
namespace quorin {
UnquotedScalar decode_unquoted_scalar(std::string_view text, std::size_t, FaultCollector&, TextStore&) { UnquotedScalar s; s.text = text; return s; }
}  // namespace quorin
