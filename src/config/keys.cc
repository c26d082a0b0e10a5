#include "config/keys.h"
namespace quorin {
std::string_view decode_key(std::string_view token, Quoting, std::size_t, FaultCollector&, TextStore&) { return token; }
}  // namespace quorin
