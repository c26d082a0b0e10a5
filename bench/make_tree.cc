// SPDX-License-Identifier: Apache-2.0
// Builds the trees that bench/purge_bench.py times the purge on:
//   make_tree flat|store|chain ENTRIES DIR
// - flat: ENTRIES empty files in DIR itself, the widest folder possible;
// - store: a LanceDB-like store of tables, each `NAME.lance/` holding
//   data/ (fragment files with a little content), _versions/ (manifests),
//   _transactions/ and _indices/<uuid>/ folders of index parts, about ten
//   thousand entries per table;
// - chain: ENTRIES / 2 folders nested one in the other, each holding one
//   small file beside the next folder.
// DIR must not exist. Prints the number of entries made below DIR.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

long made = 0;

[[noreturn]] void fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "make_tree: %s %s: %s\n", what, name.c_str(),
               std::strerror(errno));
  std::exit(1);
}

int make_dir(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), 0755) != 0) fail("mkdir", name);
  const int fd = openat(parent, name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) fail("open", name);
  ++made;
  return fd;
}

void make_file(int parent, const std::string& name, std::string_view content) {
  const int fd = openat(parent, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd == -1) fail("create", name);
  if (!content.empty() &&
      write(fd, content.data(), content.size()) !=
          static_cast<ssize_t>(content.size())) {
    fail("write", name);
  }
  close(fd);
  ++made;
}

std::string numbered(std::string_view stem, long n, std::string_view suffix) {
  std::string name(stem);
  name += std::to_string(n);
  name += suffix;
  return name;
}

// A fake but well-formed uuid, different for every n.
std::string uuid_for(long n) {
  char text[40];
  const auto v = static_cast<unsigned long>(n) * 2654435761UL + 12345;
  std::snprintf(text, sizeof text, "%08lx-%04lx-4%03lx-8%03lx-%012lx",
                v & 0xffffffffUL, (v >> 8) & 0xffff, v & 0xfff, (v >> 4) & 0xfff,
                (v * 40503UL) & 0xffffffffffffUL);
  return text;
}

constexpr std::string_view kFragment =
    "LANC fragment bytes standing in for column data; small on purpose.\n";

// One table of `entries` entries, counting its own folders.
void make_table(int store, long table, long entries) {
  const int top = make_dir(store, numbered("table_", table, ".lance"));
  const long budget = entries - 1;
  const long index_dirs = std::max(1L, budget / 200);
  const long per_index = 8;
  long rest = budget - 4 - index_dirs * (per_index + 1);
  if (rest < 0) rest = 0;
  const long versions = rest / 8;
  const long transactions = rest / 8;
  const long fragments = rest - versions - transactions;

  const int data = make_dir(top, "data");
  for (long i = 0; i < fragments; ++i) {
    make_file(data, uuid_for(table * 1000003 + i) + ".lance", kFragment);
  }
  close(data);
  const int versions_dir = make_dir(top, "_versions");
  for (long i = 0; i < versions; ++i) {
    make_file(versions_dir, numbered("", i + 1, ".manifest"), kFragment);
  }
  close(versions_dir);
  const int transactions_dir = make_dir(top, "_transactions");
  for (long i = 0; i < transactions; ++i) {
    make_file(transactions_dir,
              numbered("", i, "-" + uuid_for(i + 7) + ".txn"), "");
  }
  close(transactions_dir);
  const int indices = make_dir(top, "_indices");
  for (long i = 0; i < index_dirs; ++i) {
    const int index = make_dir(indices, uuid_for(table * 7919 + i + 1));
    make_file(index, "index.idx", kFragment);
    for (long part = 1; part < per_index; ++part) {
      make_file(index, numbered("part_", part, ".lance"), "");
    }
    close(index);
  }
  close(indices);
  close(top);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_tree flat|store|chain ENTRIES DIR\n");
    return 2;
  }
  const std::string_view shape = argv[1];
  const long entries = std::strtol(argv[2], nullptr, 10);
  const std::string dir = argv[3];
  if (mkdir(dir.c_str(), 0755) != 0) fail("mkdir", dir);
  const int top = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top == -1) fail("open", dir);

  if (shape == "flat") {
    for (long i = 0; i < entries; ++i) {
      make_file(top, numbered("f", i, ".bin"), "");
    }
  } else if (shape == "store") {
    constexpr long kPerTable = 10000;
    for (long table = 0; made < entries; ++table) {
      make_table(top, table, std::min(kPerTable, entries - made));
    }
  } else if (shape == "chain") {
    int level = dup(top);
    for (long depth = 0; depth < entries / 2; ++depth) {
      make_file(level, "segment.txt", kFragment);
      const int child = make_dir(level, "d");
      close(level);
      level = child;
    }
    close(level);
  } else {
    std::fprintf(stderr, "make_tree: unknown shape %s\n", argv[1]);
    return 2;
  }
  close(top);
  std::printf("%ld\n", made);
  return 0;
}
