// SPDX-License-Identifier: Apache-2.0
// Writes one generated configuration document to a file:
//   write_document MEGABYTES valid|fault PATH
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config_documents.h"

// Builds the whole document in memory, then writes it in one call; a wrong argument count exits
// with 2, a file error with 1.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_document MEGABYTES valid|fault PATH\n");
    return 2;
  }
  const std::size_t bytes = std::strtoul(argv[1], nullptr, 10) << 20;
  const bool fault = std::string_view(argv[2]) == "fault";
  const std::string text = fault
                               ? quorin::bench::make_faulty_config_document(bytes)
                               : quorin::bench::make_config_document(bytes);
  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that it runs even after a short write, and its result counts because
  // buffered bytes may fail only then.
  return std::fclose(file) == 0 && written ? 0 : 1;
}
