// SPDX-License-Identifier: Apache-2.0
// The start-up floor for quorin-purge: a C++ program that reads one small
// file whole into a string and exits, and does nothing else. Any time the
// tool takes beyond this one is its own.
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  const char* path = argc >= 2 ? argv[1] : "config_quorin.toml";
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd == -1) return 1;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return text.empty() ? 1 : 0;
}
