# tree-sitter C runtime and the grammars the scanner parses with, built as
# one static C library (tarnwick_treesitter) from the source distributions
# pinned in deps.lock.
#
# At configure time scripts/fetch_deps.py makes sure every pinned archive is
# downloaded, checked and unpacked into TARNWICK_DEPS_DIR (a no-op when it
# already is); this file then compiles straight out of that cache.
include_guard(GLOBAL)

set(_ts_repo "${CMAKE_CURRENT_LIST_DIR}/..")
cmake_path(NORMAL_PATH _ts_repo)
set(_ts_lock "${_ts_repo}/deps.lock")

set(TARNWICK_DEPS_DIR "${CMAKE_SOURCE_DIR}/.deps" CACHE PATH
    "Cache of the unpacked third-party source distributions listed in deps.lock")

if(Python_EXECUTABLE)
  set(_ts_python "${Python_EXECUTABLE}")
else()
  find_program(TARNWICK_FETCH_PYTHON NAMES python3 python
               DOC "Python interpreter that runs scripts/fetch_deps.py")
  if(NOT TARNWICK_FETCH_PYTHON)
    message(FATAL_ERROR "python3 not found: it is needed to fetch the pinned "
                        "tree-sitter sources (scripts/fetch_deps.py)")
  endif()
  set(_ts_python "${TARNWICK_FETCH_PYTHON}")
endif()

execute_process(
  COMMAND "${_ts_python}" "${_ts_repo}/scripts/fetch_deps.py" "${TARNWICK_DEPS_DIR}"
          --lock "${_ts_lock}"
  RESULT_VARIABLE _ts_fetch_result)
if(NOT _ts_fetch_result EQUAL 0)
  message(FATAL_ERROR "Fetching the pinned third-party sources into ${TARNWICK_DEPS_DIR} "
                      "failed (${_ts_fetch_result}); see the messages above.")
endif()
# Editing the lock (or the fetcher) must refetch on the next build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${_ts_lock}" "${_ts_repo}/scripts/fetch_deps.py")

# Package name -> unpacked directory, read from the lock so that a version
# bump is a one-line change there.
file(STRINGS "${_ts_lock}" _ts_lock_lines REGEX "^[ \t]*[^# \t]")
foreach(_ts_line IN LISTS _ts_lock_lines)
  if(_ts_line MATCHES "^[ \t]*([^ \t]+)[ \t]+([^ \t]+)")
    set("_ts_pkg_${CMAKE_MATCH_1}" "${TARNWICK_DEPS_DIR}/${CMAKE_MATCH_1}-${CMAKE_MATCH_2}")
  endif()
endforeach()

function(_ts_pkg_dir pkg out)
  if(NOT DEFINED "_ts_pkg_${pkg}")
    message(FATAL_ERROR "${pkg} is not listed in ${_ts_lock}")
  endif()
  set(${out} "${_ts_pkg_${pkg}}" PARENT_SCOPE)
endfunction()

# _ts_grammar(<list var> <package> <source dir inside the package> <file>...):
# appends the grammar's C files to <list var>, failing early with the
# missing path if the unpacked distribution lacks one. The source dir goes on
# those files' include path, as in the grammars' own builds: headers shared
# between grammars (typescript's common/scanner.h) include
# "tree_sitter/parser.h" from there.
function(_ts_grammar out pkg subdir)
  _ts_pkg_dir(${pkg} _dir)
  set(_files ${${out}})
  set(_mine)
  foreach(_f IN LISTS ARGN)
    set(_path "${_dir}/${subdir}/${_f}")
    if(NOT EXISTS "${_path}")
      message(FATAL_ERROR "${_path} is missing: the ${pkg} distribution in ${TARNWICK_DEPS_DIR} "
                          "does not carry it (remove that directory to refetch)")
    endif()
    list(APPEND _mine "${_path}")
  endforeach()
  set_property(SOURCE ${_mine} APPEND PROPERTY INCLUDE_DIRECTORIES "${_dir}/${subdir}")
  list(APPEND _files ${_mine})
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

_ts_pkg_dir(tree-sitter _ts_runtime_pkg)
set(_ts_runtime "${_ts_runtime_pkg}/tree_sitter/core/lib")

_ts_pkg_dir(tree-sitter-bash _ts_bash)
_ts_pkg_dir(tree-sitter-rust _ts_rust)
_ts_pkg_dir(tree-sitter-yaml _ts_yaml)

set(_ts_sources)
_ts_grammar(_ts_sources tree-sitter-bash          src                       parser.c scanner.c)
_ts_grammar(_ts_sources tree-sitter-c             src                       parser.c)
_ts_grammar(_ts_sources tree-sitter-rust          src                       parser.c scanner.c)
_ts_grammar(_ts_sources tree-sitter-yaml          src                       parser.c scanner.c)
# typescript/tsx scanners include ../common/scanner.h: keep the bundle's layout.
_ts_grammar(_ts_sources tree-sitter-language-pack parsers/typescript/src    parser.c scanner.c)
_ts_grammar(_ts_sources tree-sitter-language-pack parsers/tsx/src           parser.c scanner.c)
# Block grammar only; the inline grammar is not used.
_ts_grammar(_ts_sources tree-sitter-language-pack parsers/markdown/src      parser.c scanner.c)
_ts_grammar(_ts_sources tree-sitter-language-pack parsers/python/src        parser.c scanner.c)

# Fixes to pinned grammar sources: each cmake/patches/*.patch is applied to a
# copy of its file in the build tree (the unpacked cache is never modified)
# and the copy is compiled in place of the original. Why each fix is needed is
# written at the top of its patch file.
find_program(TARNWICK_PATCH patch DOC "GNU patch, applies cmake/patches/*.patch")
if(NOT TARNWICK_PATCH)
  message(FATAL_ERROR "patch not found: it is needed to apply cmake/patches/*.patch to the grammar sources")
endif()

# _ts_patch(<list var> <copy var> <package> <source dir inside the package> <file> <patch>):
# replaces <file> in <list var> by its patched copy, whose path goes to
# <copy var>; the copy keeps the original directory on its include path.
function(_ts_patch out copy_out pkg subdir file patch)
  _ts_pkg_dir(${pkg} _dir)
  set(_orig "${_dir}/${subdir}/${file}")
  set(_patch "${_ts_repo}/cmake/patches/${patch}")
  set(_copy "${CMAKE_CURRENT_BINARY_DIR}/tarnwick_treesitter/patched/${pkg}/${subdir}/${file}")
  get_filename_component(_copy_dir "${_copy}" DIRECTORY)
  file(MAKE_DIRECTORY "${_copy_dir}")
  execute_process(
    COMMAND "${TARNWICK_PATCH}" --batch --quiet --reject-file=- -o "${_copy}.new" "${_orig}" "${_patch}"
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "cmake/patches/${patch} does not apply to ${_orig}:\n${_output}")
  endif()
  # Only a changed result touches the copy, so reconfiguring rebuilds nothing.
  file(COPY_FILE "${_copy}.new" "${_copy}" ONLY_IF_DIFFERENT)
  file(REMOVE "${_copy}.new")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_patch}" "${_orig}")
  set_property(SOURCE "${_copy}" APPEND PROPERTY INCLUDE_DIRECTORIES "${_dir}/${subdir}")
  set(_files)
  foreach(_f IN LISTS ${out})
    if(_f STREQUAL _orig)
      set(_f "${_copy}")
    endif()
    list(APPEND _files "${_f}")
  endforeach()
  set(${out} ${_files} PARENT_SCOPE)
  set(${copy_out} "${_copy}" PARENT_SCOPE)
endfunction()

_ts_patch(_ts_sources _ts_markdown_scanner tree-sitter-language-pack parsers/markdown/src scanner.c
          markdown-container-depth.patch)
_ts_patch(_ts_sources _ts_yaml_scanner tree-sitter-yaml src scanner.c yaml-state-width.patch)
_ts_patch(_ts_sources _ts_bash_scanner tree-sitter-bash src scanner.c bash-heredoc-work.patch)

# The rust distribution ships no src/tree_sitter/*.h. Its parser.c is ABI 15
# output of the same generator series as bash's, whose copies of those headers
# serve (they are byte for byte the ones other ABI 15 grammars ship).
set_property(SOURCE "${_ts_rust}/src/parser.c" "${_ts_rust}/src/scanner.c"
  APPEND PROPERTY INCLUDE_DIRECTORIES "${_ts_bash}/src")

# The yaml scanner includes "schema.core.c", which no distribution of the
# grammar ships; point that include at cmake/yaml_core_schema.c. A copy next
# to scanner.c, should a later distribution carry one, takes precedence.
set(_ts_yaml_shim "${CMAKE_CURRENT_BINARY_DIR}/tarnwick_treesitter/yaml_schema")
file(CONFIGURE OUTPUT "${_ts_yaml_shim}/schema.core.c"
     CONTENT "#include \"${_ts_repo}/cmake/yaml_core_schema.c\"\n")
set_property(SOURCE "${_ts_yaml_scanner}"
  APPEND PROPERTY INCLUDE_DIRECTORIES "${_ts_yaml_shim}")

# The runtime is compiled from a copy of its src directory with the
# cmake/patches/runtime-*.patch fixes applied in the order below (lib.c, its
# single-file build, includes the other files from there). The copy is made
# afresh in a staging directory at each configure; only files whose patched
# text changed are copied over the build's copy, so reconfiguring rebuilds
# nothing.
set(_ts_runtime_patches runtime-stack-paths.patch runtime-parse-work.patch)
set(_ts_runtime_copy "${CMAKE_CURRENT_BINARY_DIR}/tarnwick_treesitter/runtime")
set(_ts_runtime_stage "${CMAKE_CURRENT_BINARY_DIR}/tarnwick_treesitter/runtime.stage")
file(REMOVE_RECURSE "${_ts_runtime_stage}")
file(COPY "${_ts_runtime}/src/" DESTINATION "${_ts_runtime_stage}")
foreach(_patch IN LISTS _ts_runtime_patches)
  set(_patch "${_ts_repo}/cmake/patches/${_patch}")
  execute_process(
    COMMAND "${TARNWICK_PATCH}" --batch --quiet --reject-file=- -p1 -d "${_ts_runtime_stage}" -i "${_patch}"
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${_patch} does not apply to ${_ts_runtime}/src:\n${_output}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_patch}")
endforeach()
file(GLOB_RECURSE _ts_runtime_files RELATIVE "${_ts_runtime_stage}" "${_ts_runtime_stage}/*")
foreach(_f IN LISTS _ts_runtime_files)
  get_filename_component(_dir "${_ts_runtime_copy}/${_f}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dir}")
  file(COPY_FILE "${_ts_runtime_stage}/${_f}" "${_ts_runtime_copy}/${_f}" ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE "${_ts_runtime_stage}")
add_library(tarnwick_treesitter STATIC "${_ts_runtime_copy}/lib.c" ${_ts_sources})
set_target_properties(tarnwick_treesitter PROPERTIES
  C_STANDARD 11
  C_STANDARD_REQUIRED ON
  C_EXTENSIONS OFF
  POSITION_INDEPENDENT_CODE ON
  # Every grammar defines the same static helper names; they must stay in
  # separate translation units.
  UNITY_BUILD OFF)
# SYSTEM keeps the runtime's header out of the warnings of code including it.
target_include_directories(tarnwick_treesitter SYSTEM PUBLIC "${_ts_runtime}/include")
target_include_directories(tarnwick_treesitter PRIVATE "${_ts_runtime_copy}")
# The defines are what the runtime's own build uses to get POSIX and BSD
# declarations under strict C11.
target_compile_definitions(tarnwick_treesitter PRIVATE
  _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE _BSD_SOURCE)
# Third-party generated code: no warnings, and optimised in every build type
# because the parse tables are slow to run at -O0. No sanitizer flags here on
# purpose: those are added to tarnwick_core alone.
target_compile_options(tarnwick_treesitter PRIVATE -w -O2)
