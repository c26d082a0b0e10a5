# SPDX-License-Identifier: Apache-2.0
# Plants `#include "../assembly.h"` in a copy of src/toml/values/ and
# requires the include check to refuse it, naming the file; the same header
# named from its layer's root ("toml/assembly.h") must pass. The copy goes
# under $QUORIN_TEST_ROOT when it is set, /tmp otherwise.
#
#   cmake -DCHECK=<cmake/check_includes.cmake> -P planted_include.cmake
if(DEFINED ENV{QUORIN_TEST_ROOT} AND NOT "$ENV{QUORIN_TEST_ROOT}" STREQUAL "")
  set(base $ENV{QUORIN_TEST_ROOT})
else()
  set(base /tmp)
endif()
string(RANDOM LENGTH 12 suffix)
set(tree ${base}/quorin-planted-include-${suffix})
file(MAKE_DIRECTORY ${tree}/src/toml/values)

function(check_with line expect_refusal)
  file(WRITE ${tree}/src/toml/values/planted.cc
       "// SPDX-License-Identifier: Apache-2.0\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECK}
                  RESULT_VARIABLE status ERROR_VARIABLE said)
  if(expect_refusal)
    if(status EQUAL 0)
      file(REMOVE_RECURSE ${tree})
      message(FATAL_ERROR "the check let `${line}` through")
    endif()
    string(FIND "${said}" "src/toml/values/planted.cc: ${line}" named)
    if(named EQUAL -1)
      file(REMOVE_RECURSE ${tree})
      message(FATAL_ERROR "the refusal does not name the include:\n${said}")
    endif()
  elseif(NOT status EQUAL 0)
    file(REMOVE_RECURSE ${tree})
    message(FATAL_ERROR "the check refused `${line}`:\n${said}")
  endif()
endfunction()

check_with("#include \"toml/assembly.h\"" FALSE)
check_with("#include \"../assembly.h\"" TRUE)
check_with("#  include \"../../base/utf8.h\"" TRUE)
check_with("#include \"tree/../../assembly.h\"" TRUE)
check_with("#include <../assembly.h>" TRUE)
file(REMOVE_RECURSE ${tree})
