# SPDX-License-Identifier: Apache-2.0
# The layer rule for every include: a header is named from its layer's
# root ("toml/assembly.h"), never by climbing out of the including file's
# folder. A quoted include is looked up beside the including file first, so
# `#include "../assembly.h"` in src/toml/values/ would find the assembly's
# header on disk and build, past the include roots that otherwise stop an
# upward include. This script refuses any include with a ".." part in the
# sources of src/, tests/, fuzz/ and bench/ under ROOT, naming each one.
#
#   cmake -DROOT=<source tree> -P cmake/check_includes.cmake
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_includes: set ROOT to the source tree")
endif()

set(sources)
foreach(folder src tests fuzz bench)
  file(GLOB_RECURSE found LIST_DIRECTORIES false
       ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hh ${ROOT}/${folder}/*.hpp
       ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cc ${ROOT}/${folder}/*.cpp)
  list(APPEND sources ${found})
endforeach()

set(climbing)
foreach(source ${sources})
  file(STRINGS ${source} lines
       REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\.[/\">]")
  foreach(line ${lines})
    file(RELATIVE_PATH shown ${ROOT} ${source})
    string(STRIP "${line}" line)
    list(APPEND climbing "  ${shown}: ${line}")
  endforeach()
endforeach()

if(climbing)
  list(JOIN climbing "\n" listed)
  message(FATAL_ERROR
    "includes that climb out of their folder (name the header from its "
    "layer's root, or give the target an include directory):\n${listed}")
endif()
