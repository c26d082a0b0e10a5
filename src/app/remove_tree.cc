#include "app/remove_tree.h"
namespace quorin {
expected<void, SystemError> remove_tree(const std::string&) { return {}; }
}  // namespace quorin
