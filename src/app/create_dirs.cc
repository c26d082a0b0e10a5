#include "app/create_dirs.h"
namespace quorin {
expected<void, SystemError> create_dirs(const std::string&, mode_t) { return {}; }
}  // namespace quorin
