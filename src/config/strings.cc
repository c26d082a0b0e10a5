/*
 * Hands back the token's own view, so nothing is copied.
 */
#include "config/strings.h"
namespace quorin {
std::string_view decode_string(std::string_view token, Quoting, std::size_t, FaultCollector&, TextStore&) { return token; }
}  // namespace quorin
