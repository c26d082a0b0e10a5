#include "report/system_error.h"
namespace quorin {
std::string SystemError::text() const { return "stub"; }
}  // namespace quorin
