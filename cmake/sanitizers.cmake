# Instrumented builds, each in a build folder of its own (./dev test --sanitize, ./dev fuzz).
#
# ADDON_SANITIZE: every library, test and executable built with AddressSanitizer (leaks
# included) and UndefinedBehaviorSanitizer; undefined behaviour aborts instead of printing and
# going on, so that a test that triggers it fails.
#
# ADDON_FUZZ: the libFuzzer targets of fuzz/ (clang only). The libraries get the fuzzer's
# coverage instrumentation and both sanitizers; the targets link the fuzzer's main.
option(ADDON_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ADDON_FUZZ "build the libFuzzer targets in fuzz/ (clang)" OFF)

set(ADDON_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)

if(ADDON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ADDON_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++-16")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link ${ADDON_SANITIZER_FLAGS})
  add_link_options(${ADDON_SANITIZER_FLAGS})
  add_compile_definitions(ADDON_SANITIZED=1)
elseif(ADDON_SANITIZE)
  # -O1 and line tables only: half the compile time of the default -O2 -g, still fast tests
  # and reports with function names and lines.
  add_compile_options(${ADDON_SANITIZER_FLAGS} -O1 -g1)
  add_link_options(${ADDON_SANITIZER_FLAGS})
  add_compile_definitions(ADDON_SANITIZED=1)
endif()

# clang up to 16 reports an older __cpp_concepts than libstdc++ 12's <expected> asks for,
# although it implements what the header uses.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
endif()
