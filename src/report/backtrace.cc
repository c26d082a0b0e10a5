#include "report/backtrace.h"
namespace quorin {
std::optional<std::string> capture_backtrace() { return std::nullopt; }
void reset_backtrace_decision_for_testing() {}
}  // namespace quorin
