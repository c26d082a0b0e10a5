#include "app/purge.h"
namespace quorin {
expected<std::string, ErrorChain> run_purge(const std::string& config_path) { return config_path; }
int purge_main(int, char**) { return 0; }
}  // namespace quorin
