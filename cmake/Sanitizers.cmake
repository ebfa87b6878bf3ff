# Sanitizer and fuzzing builds, each in a build directory of its own (see
# scripts/test-sanitizers.sh and scripts/fuzz.sh). Both need clang.
set(DH_SANITIZE "" CACHE STRING
  "Build everything with these sanitizers, e.g. address,undefined or thread")
option(DH_FUZZ "Build the libFuzzer targets in fuzz/" OFF)

if(NOT DH_SANITIZE AND NOT DH_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "DH_SANITIZE and DH_FUZZ need clang (-DCMAKE_CXX_COMPILER=clang++)")
endif()

# Asio 1.22 recognises C++20 coroutines only under g++; clang 14 has them too.
add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
add_compile_options(-fno-omit-frame-pointer)

if(DH_SANITIZE)
  # Any report ends the run with a failure instead of a line in a log.
  add_compile_options(-fsanitize=${DH_SANITIZE} -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${DH_SANITIZE})
  if(DH_SANITIZE MATCHES "undefined")
    # clang 14's function-type check misfires on the calls that resume a
    # coroutine through its frame.
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

if(DH_FUZZ)
  # Coverage feedback for everything; only the targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
