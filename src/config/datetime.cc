#include "config/datetime.h"
namespace quorin {
expected<DateTime, FaultKind> read_datetime(std::string_view) { return unexpected(FaultKind::kInvalidDateTime); }
}  // namespace quorin
