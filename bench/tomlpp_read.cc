// SPDX-License-Identifier: Apache-2.0
// toml++ as a whole process, the peer of the tool in the reader benchmark's
// whole-process mode: reads the configuration file whole, parses it, looks
// up `lancedb_path` and prints it, or says why not on standard error and
// exits with status 1, as the tool does. Like any program that holds its
// table in main, it frees the tree on its way out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include <toml++/toml.h>

int main(int argc, char** argv) {
  const char* path = argc >= 2 ? argv[1] : "config_quorin.toml";
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd == -1) return 1;
  // Sized once, as the tool sizes its text, so neither pays for regrowth.
  std::string text;
  struct stat status {};
  if (fstat(fd, &status) == 0 && status.st_size > 0) {
    text.reserve(static_cast<std::size_t>(status.st_size));
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  try {
    const toml::table table = toml::parse(std::string_view(text));
    const std::optional<std::string_view> store =
        table["lancedb_path"].value<std::string_view>();
    if (!store) {
      std::fputs("Error: missing field `lancedb_path`\n", stderr);
      return 1;
    }
    std::printf("Base purgee: %.*s\n", static_cast<int>(store->size()),
                store->data());
    return 0;
  } catch (const toml::parse_error& error) {
    std::fprintf(stderr, "Error: %.*s\n",
                 static_cast<int>(error.description().size()),
                 error.description().data());
    return 1;
  }
}
