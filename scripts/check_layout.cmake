# Checks that dependencies run one way: every quoted include of a source file under src/ and every
# elvora_* library a folder's CMakeLists.txt links is held against the direction of the layers.
#   core          uses only core
#   platform      (the host interface and its fake) uses only core and platform
#   storage       uses only core and storage: the subsystems above hand it what it runs for them
#   feature       (every other folder of src/) never uses main or platform/gtk
#   platform/gtk  never uses main
# and nothing outside src/platform/gtk and tests/platform_gtk includes GTK, GDK or WebKit headers.
# Run: cmake -DROOT=<checkout> -P scripts/check_layout.cmake. It lists every violation and fails.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layout: ROOT (the checkout to check) is not set")
endif()

# Known violations, each "<file under src/>|<what it uses>", waiting for their fix. Keep this list short.
set(ALLOWED)

# The layer of a path under src/: core, platform, gtk, main, storage or feature; none when the first
# component is no folder of src/ (a generated or a relative header).
function(layer_of path out)
  string(REGEX MATCH "^[^/]+" top "${path}")
  if(path MATCHES "^platform/gtk(/|$)")
    set(layer gtk)
  elseif(top STREQUAL "core" OR top STREQUAL "platform" OR top STREQUAL "main" OR top STREQUAL "storage")
    set(layer ${top})
  elseif(top AND IS_DIRECTORY "${ROOT}/src/${top}")
    set(layer feature)
  else()
    set(layer none)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# Why `from` (a path under src/) may not use `to` (a path under src/), or nothing when it may.
function(refusal from to out)
  layer_of("${from}" from_layer)
  layer_of("${to}" to_layer)
  set(reason "")
  if(to_layer STREQUAL "none")
  elseif(from_layer STREQUAL "core" AND NOT to_layer STREQUAL "core")
    set(reason "core uses nothing above it")
  elseif(from_layer STREQUAL "platform" AND NOT to_layer MATCHES "^(core|platform)$")
    set(reason "the host interface uses only core and platform")
  elseif(from_layer STREQUAL "storage" AND NOT to_layer MATCHES "^(core|storage)$")
    set(reason "storage uses only core and storage")
  elseif(from_layer MATCHES "^(feature|storage)$" AND to_layer MATCHES "^(main|gtk)$")
    set(reason "a feature folder never uses main or platform/gtk")
  elseif(from_layer STREQUAL "gtk" AND to_layer STREQUAL "main")
    set(reason "platform/gtk never uses main")
  endif()
  if(reason AND "${from}|${to}" IN_LIST ALLOWED)
    set(reason "")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

set(violations "")

# Quoted includes of the sources.
file(GLOB_RECURSE sources RELATIVE "${ROOT}/src" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/src/*.hpp" "${ROOT}/src/*.cc")
foreach(source IN LISTS sources)
  file(STRINGS "${ROOT}/src/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    refusal("${source}" "${included}" reason)
    if(reason)
      string(APPEND violations "  src/${source} includes \"${included}\": ${reason}\n")
    endif()
  endforeach()
endforeach()

# GTK, GDK and WebKit headers stay in the GTK host and its tests.
file(GLOB_RECURSE all_sources RELATIVE "${ROOT}" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp")
foreach(source IN LISTS all_sources)
  if(source MATCHES "^(src/platform/gtk|tests/platform_gtk)/")
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(gtk|gdk|webkit2|webkit|JavaScriptCore|jsc)/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*$" "\\1" included "${line}")
    string(APPEND violations "  ${source} includes <${included}>: only src/platform/gtk includes GTK and WebKit\n")
  endforeach()
endforeach()

# Links: the folder of every elvora_* library, then what each folder's CMakeLists.txt links.
file(GLOB_RECURSE lists RELATIVE "${ROOT}/src" "${ROOT}/src/*CMakeLists.txt")
foreach(list_file IN LISTS lists)
  file(READ "${ROOT}/src/${list_file}" text)
  get_filename_component(folder "${list_file}" DIRECTORY)
  string(REGEX MATCHALL "add_(library|executable)\\([ \t\n]*elvora_[a-z0-9_]+" made "${text}")
  foreach(entry IN LISTS made)
    string(REGEX MATCH "elvora_[a-z0-9_]+" library "${entry}")
    set(folder_of_${library} "${folder}")
  endforeach()
endforeach()
foreach(list_file IN LISTS lists)
  file(READ "${ROOT}/src/${list_file}" text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  get_filename_component(folder "${list_file}" DIRECTORY)
  string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX MATCHALL "elvora_[a-z0-9_]+" libraries "${call}")
    list(POP_FRONT libraries target)  # the library being linked, then what it links
    foreach(library IN LISTS libraries)
      if(DEFINED folder_of_${library})
        refusal("${folder}/CMakeLists.txt" "${folder_of_${library}}/${library}" reason)
        if(reason)
          string(APPEND violations "  src/${list_file} links ${target} to ${library}: ${reason}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Dependencies against the direction of the layers:\n${violations}")
endif()
message(STATUS "check_layout: dependencies run one way")
