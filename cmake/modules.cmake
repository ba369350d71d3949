# addon_module(<name> SOURCES <files...> DEPS <targets...>)
# One library target per module folder, named addon_<name>. Headers are included as
# "<module>/<header>.h" from the src folder.
function(addon_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(addon_${name} STATIC ${ARG_SOURCES})
  target_include_directories(addon_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(addon_${name} PUBLIC ${ARG_DEPS})
endfunction()

# addon_test(<name> SOURCES <files...> DEPS <targets...>)
# A GoogleTest executable registered with CTest. Tests run from the build folder with
# ADDON_SOURCE_DIR and ADDON_BINARY_DIR set, so they can find fixtures and the built binary.
function(addon_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ADDON_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ADDON_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
