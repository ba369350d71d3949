# addon_module(<name> SOURCES <files...> DEPS <targets...> [SEPARATE <files...>] [WITHOUT_PCH])
# One library target per module folder, named addon_<name>. Headers are included as
# "<module>/<header>.h" from the src folder.
#
# The sources of a module are compiled together in batches (a unity build): they share most of
# their headers, and parsing those once per batch instead of once per file makes a fresh build
# more than twice as fast (-DADDON_UNITY_BUILD=OFF compiles file by file, which suits small
# incremental changes). Batches hold up to 16 files: each batch pays again for the headers and
# the template code its files share, and no module is so large that one batch would hold back
# the rest of the build. A file whose names clash with another's when merged is listed in
# SEPARATE and compiled on its own. A module that uses none of the JSON library compiles
# WITHOUT_PCH: its batches start at once instead of waiting for the precompiled header.
function(addon_module name)
  cmake_parse_arguments(ARG "WITHOUT_PCH" "" "SOURCES;DEPS;SEPARATE" ${ARGN})
  add_library(addon_${name} STATIC ${ARG_SOURCES})
  set_target_properties(addon_${name} PROPERTIES UNITY_BUILD ${ADDON_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 16)
  if(ARG_SEPARATE)
    set_source_files_properties(${ARG_SEPARATE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_include_directories(addon_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(addon_${name} PUBLIC ${ARG_DEPS})
  if(NOT ARG_WITHOUT_PCH)
    addon_use_pch(addon_${name} addon_pch)
  endif()
endfunction()

# addon_test(<name> SOURCES <files...> DEPS <targets...>)
# A GoogleTest executable registered with CTest. Tests run from the build folder with
# ADDON_SOURCE_DIR and ADDON_BINARY_DIR set, so they can find fixtures and the built binary,
# and with the main function of tests/common/test_main.cc.
function(addon_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ADDON_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 16)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} addon_test_main)
  addon_use_pch(${name} addon_test_pch)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ADDON_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ADDON_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
