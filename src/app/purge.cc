// SPDX-License-Identifier: Apache-2.0
#include "app/purge.h"

#include <errno.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/create_dirs.h"
#include "app/live_count.h"
#include "app/probe.h"
#include "app/read_text.h"
#include "app/remove_tree.h"
#include "app/store_attributes.h"
#include "app/sync_dirs.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "config/purge_config.h"
#include "report/report.h"
#include "report/system_error.h"

namespace quorin {
namespace {

// Runs one step of the purge with memory running out as one more of its
// failures: the run then ends in that step's report, with the store as far
// as the step got, rather than in an abnormal stop.
template <class Step>
auto with_memory_failure(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return unexpected(SystemError::fixed(SystemError::Fixed::kOutOfMemory));
  }
}

}  // namespace

expected<std::string, ErrorChain> run_purge(const std::string& config_path) {
  const auto parse_failed = [&config_path](auto failure) {
    return unexpected(ErrorChain::wrap(
        std::move(failure),
        "impossible de parser la configuration TOML: " + config_path));
  };
  // The read holds no more than the reader takes, so an endless stream or
  // a huge file is refused as the reader would refuse it, without first
  // filling memory with it.
  auto file = read_text_file(config_path, kMaxConfigSize);
  if (!file) {
    return unexpected(ErrorChain::wrap(
        std::move(file).error(),
        "impossible de lire le fichier de configuration: " + config_path));
  }
  if (file->over_limit) return parse_failed(config_too_large());
  std::optional<PurgeConfig> parsed;
  try {
    // Shared, so a fault holds the text without copying it.
    const auto shared_text =
        std::make_shared<const std::string>(std::move(file->text));
    auto config = parse_purge_config(shared_text);
    if (!config) return parse_failed(std::move(config).error());
    parsed = std::move(*config);
  } catch (const std::bad_alloc&) {
    return parse_failed(SystemError::fixed(SystemError::Fixed::kOutOfMemory));
  }
  std::string store_path = std::move(parsed->lancedb_path);
  if (store_path.empty() || store_path[0] != '/') {
    return unexpected(ErrorChain::from_message(
        "lancedb_path doit etre absolu: " + store_path));
  }
  // A store whose presence cannot be established, or that cannot be told
  // apart from the root, is not purged: the run ends at the removal with
  // what stood in the way, and nothing is touched. Taking it as absent
  // would report success over a store left whole. The guard, the probe and
  // the removal share the status queries of the path.
  const auto removal_failed = [&store_path](SystemError error) {
    return unexpected(ErrorChain::wrap(std::move(error),
                                       "impossible de supprimer " + store_path));
  };
  const auto probe = path_exists(store_path);
  if (!probe) return removal_failed(probe.error());
  // Who may use the old store, for the new one: a store left by a service
  // comes back that service's, with its mode and ACLs, and never more open
  // than it was. Where there was no directory to take them from, the new
  // store is the run's, 0777 less the umask.
  std::optional<StoreAttributes> kept;
  if (probe->present) {
    // Emptying the root would take the whole system with it.
    const auto is_root = is_filesystem_root(probe->followed);
    if (!is_root) return removal_failed(is_root.error());
    if (*is_root) {
      return unexpected(ErrorChain::from_message(
          "refus de purger la racine du systeme: " + store_path));
    }
    // Its line, if any was drawn, is erased when this block is left, by a
    // return or an exception alike: before anything else is written.
    LiveCount live_count(store_path);
    auto removed = with_memory_failure(
        [&] { return remove_tree(store_path, probe->own, &live_count, &kept); });
    if (!removed) return removal_failed(std::move(removed).error());
  }
  // The success line is the operator's word that the purge holds: the
  // removal and the re-creation are made durable first, by a sync of each
  // directory whose entries they changed (the store's holder, and the
  // holder of each ancestor made), and of the new store itself when it was
  // given the old one's attributes. The removal's own entries below the
  // store go with the holder's sync: a journalled file system commits them
  // with it, and the old tree is unreachable once the store's old entry is
  // gone from the disk.
  auto created = with_memory_failure([&]() -> expected<void, SystemError> {
    std::vector<std::string> changed;
    auto made = create_dirs(store_path, kStoreDirMode, &changed);
    if (!made) return made;
    if (kept) {
      auto restored = restore_store_attributes(store_path, *kept);
      if (!restored) return restored;
    }
    return sync_directories(changed);
  });
  if (!created) {
    return unexpected(ErrorChain::wrap(std::move(created).error(),
                                       "impossible de recreer " + store_path));
  }
  return store_path;
}

int purge_main(int argc, char** argv) {
  // Only the program name and the configuration path are looked at; later
  // arguments are not even checked.
  if (argc >= 1 && argv[0] != nullptr && !is_valid_utf8(argv[0])) {
    return report_abnormal_stop("the program name is not valid UTF-8");
  }
  std::string config_path = kDefaultConfigPath;
  if (argc >= 2 && argv[1] != nullptr) {
    if (!is_valid_utf8(argv[1])) {
      return report_abnormal_stop(
          "the configuration path argument is not valid UTF-8");
    }
    config_path = argv[1];
  }

  auto store_path = run_purge(config_path);
  if (!store_path) return report_failure(std::move(store_path).error());

  // One write for the whole line, as a line-buffered stream would hand it
  // over at its line break; a closed standard output drops it silently.
  const std::string line = "Base purgee: " + *store_path + "\n";
  const int error = write_all(STDOUT_FILENO, line);
  if (error != 0 && error != EBADF) {
    return report_abnormal_stop("failed printing to stdout: " +
                                SystemError::from_errno(error).text());
  }
  return kExitSuccess;
}

}  // namespace quorin
