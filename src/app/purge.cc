#include "app/purge.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "app/create_dirs.h"
#include "app/read_text.h"
#include "app/remove_tree.h"
#include "config/purge_config.h"
#include "report/report.h"
#include "report/system_error.h"
#include "report/utf8.h"

namespace quorin {

namespace {

bool is_filesystem_root(const struct stat& target) {
  struct stat root = {};
  if (stat("/", &root) != 0) return false;
  return target.st_dev == root.st_dev && target.st_ino == root.st_ino;
}

// The store path's status, links followed and not, from one query unless
// the path is a link: whatever does not end in a link resolves the same
// either way, and a path that fails without following its end fails the
// same way following it.
struct StoreProbe {
  struct stat own = {};       // valid when `listed`
  struct stat followed = {};  // valid when `exists`
  bool listed = false;
  bool exists = false;
};

StoreProbe probe_store(const std::string& path) {
  StoreProbe probe;
  if (path.find('\0') != std::string::npos) return probe;
  probe.listed = lstat(path.c_str(), &probe.own) == 0;
  if (!probe.listed) return probe;
  if (S_ISLNK(probe.own.st_mode)) {
    probe.exists = stat(path.c_str(), &probe.followed) == 0;
  } else {
    probe.followed = probe.own;
    probe.exists = true;
  }
  return probe;
}

}  // namespace

bool names_filesystem_root(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat target = {};
  if (stat(path.c_str(), &target) != 0) return false;
  return is_filesystem_root(target);
}

expected<std::string, ErrorChain> run_purge(const std::string& config_path) {
  auto text = read_text_file(config_path);
  if (!text) {
    return unexpected(ErrorChain::wrap(
        std::move(text).error(),
        "impossible de lire le fichier de configuration: " + config_path));
  }
  // Shared, so a fault holds the text without copying it.
  const auto shared_text =
      std::make_shared<const std::string>(std::move(*text));
  auto config = parse_purge_config(shared_text);
  if (!config) {
    return unexpected(ErrorChain::wrap(
        std::move(config).error(),
        "impossible de parser la configuration TOML: " + config_path));
  }
  std::string store_path = std::move(config->lancedb_path);
  if (store_path.empty() || store_path[0] != '/') {
    return unexpected(ErrorChain::from_message(
        "lancedb_path doit etre absolu: " + store_path));
  }
  // Emptying the root would take the whole system with it. The guard, the
  // probe and the removal share the status queries of the path.
  const StoreProbe probe = probe_store(store_path);
  if (probe.exists && is_filesystem_root(probe.followed)) {
    return unexpected(ErrorChain::from_message(
        "refus de purger la racine du systeme: " + store_path));
  }
  if (probe.exists) {
    auto removed = remove_tree(store_path, probe.own);
    if (!removed) {
      return unexpected(ErrorChain::wrap(
          std::move(removed).error(), "impossible de supprimer " + store_path));
    }
  }
  auto created = create_dirs(store_path, kStoreDirMode);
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
