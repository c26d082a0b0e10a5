// SPDX-License-Identifier: Apache-2.0
// Writes one generated configuration document to a file:
//   write_document MEGABYTES valid|fault|dense [--no-path] PATH
// With --no-path the document lacks `lancedb_path`, so the tool reads,
// assembles and maps all of it before it refuses it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config_documents.h"

int main(int argc, char** argv) {
  const bool no_path = argc == 5 && std::string_view(argv[3]) == "--no-path";
  const std::string_view shape = argc >= 4 ? argv[2] : "";
  if ((argc != 4 && !no_path) ||
      (shape != "valid" && shape != "fault" && shape != "dense")) {
    std::fprintf(stderr,
                 "usage: write_document MEGABYTES valid|fault|dense "
                 "[--no-path] PATH\n");
    return 2;
  }
  const std::size_t bytes = std::strtoul(argv[1], nullptr, 10) << 20;
  std::string text;
  if (shape == "dense") {
    text = no_path ? quorin::bench::make_pathless_dense_document(bytes)
                   : quorin::bench::make_dense_document(bytes);
  } else if (shape == "fault") {
    text = quorin::bench::make_faulty_config_document(bytes);
  } else {
    text = no_path ? quorin::bench::make_pathless_config_document(bytes)
                   : quorin::bench::make_config_document(bytes);
  }
  std::FILE* file = std::fopen(argv[argc - 1], "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
