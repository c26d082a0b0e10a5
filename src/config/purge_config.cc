#include "config/purge_config.h"
#include "config/reader.h"
namespace quorin {
expected<PurgeConfig, ConfigParseError> parse_purge_config(std::string_view text) {
  auto document = read_toml(text);
  if (!document) return unexpected(std::move(document).error());
  return PurgeConfig{};
}
}  // namespace quorin
