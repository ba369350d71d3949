# Precompiled headers: the JSON library and the standard headers that nearly every batch
# includes are parsed once per build instead of once per batch. Each set is compiled by a
# small target of its own (a "donor") and reused by every target that compiles with the same
# flags: the product's libraries share one, the tests another (with GoogleTest). GCC only: the
# fuzz build's clang parses the headers as usual. -DADDON_PRECOMPILED_HEADERS=OFF turns them
# off, e.g. to check that every file includes what it uses.
option(ADDON_PRECOMPILED_HEADERS "parse the common third-party headers once per build" ON)
set(ADDON_PCH_ENABLED OFF)
if(ADDON_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(ADDON_PCH_ENABLED ON)
endif()

set(ADDON_PCH_HEADERS
    <nlohmann/json.hpp> <algorithm> <chrono> <cstdint> <expected> <functional> <map> <memory>
    <optional> <set> <string> <string_view> <utility> <variant> <vector>)

# addon_pch_donor(<name> HEADERS <headers...> [DEPS <targets...>]): a target that only compiles
# the precompiled header, with the flags of the directory it is declared in.
function(addon_pch_donor name)
  cmake_parse_arguments(ARG "" "" "HEADERS;DEPS" ${ARGN})
  if(NOT ADDON_PCH_ENABLED)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/generated/${name}.cc)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Compiles the precompiled header of ${name}; nothing else.\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# addon_use_pch(<target> <donor>): target compiles with the donor's precompiled header.
function(addon_use_pch target donor)
  if(ADDON_PCH_ENABLED)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()
