#include "app/read_text.h"
namespace quorin {
expected<std::string, SystemError> read_text_file(const std::string&) { return std::string(); }
bool path_exists(const std::string&) { return false; }
}  // namespace quorin
