# Runs check_layout.cmake over small fixture trees: a tree whose dependencies run one way passes, and
# each kind of dependency against the direction, added to it, fails with its reason.
# Run: cmake -DWORK=<empty temp folder> -P scripts/check_layout_self_test.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT WORK)
  message(FATAL_ERROR "check_layout_self_test: WORK (a folder for the fixtures) is not set")
endif()
set(CHECK "${CMAKE_CURRENT_LIST_DIR}/check_layout.cmake")
set(failures "")

# A sound tree: core, the host interface, storage, two features, the GTK host and main.
function(write_sound_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/src/core/result.h" "#pragma once\n#include <string>\n")
  file(WRITE "${root}/src/core/CMakeLists.txt" "add_library(elvora_core STATIC result.cpp)\n")
  file(WRITE "${root}/src/platform/host.h" "#pragma once\n#include \"core/result.h\"\n")
  file(WRITE "${root}/src/platform/CMakeLists.txt"
       "add_library(elvora_host_interface INTERFACE)\ntarget_link_libraries(elvora_host_interface INTERFACE elvora_core)\n")
  file(WRITE "${root}/src/storage/sqlite.cpp" "#include \"storage/sqlite.h\"\n#include \"core/result.h\"\n")
  file(WRITE "${root}/src/storage/CMakeLists.txt"
       "add_library(elvora_storage STATIC sqlite.cpp)\ntarget_link_libraries(elvora_storage PUBLIC elvora_core)\n")
  file(WRITE "${root}/src/workbench/store/migration.cpp"
       "#include \"storage/sqlite.h\"\n#include \"platform/host.h\"\n#include <glib.h>\n#include \"relative.h\"\n")
  file(WRITE "${root}/src/workbench/CMakeLists.txt"
       "add_library(elvora_workbench STATIC store/migration.cpp)\n"
       "# elvora_app is named in a comment only\n"
       "target_link_libraries(elvora_workbench PUBLIC elvora_core\n  elvora_storage elvora_workmate)\n")
  file(WRITE "${root}/src/workmate/codex/session.cpp" "#include \"workbench/store/migration.h\"\n")
  file(WRITE "${root}/src/workmate/CMakeLists.txt" "add_library(elvora_workmate STATIC codex/session.cpp)\n")
  file(WRITE "${root}/src/platform/gtk/host.cpp"
       "#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include \"platform/host.h\"\n#include \"workbench/store/migration.h\"\n")
  file(WRITE "${root}/src/platform/gtk/CMakeLists.txt"
       "add_library(elvora_gtk_host STATIC host.cpp)\ntarget_link_libraries(elvora_gtk_host PUBLIC elvora_core elvora_host_interface)\n")
  file(WRITE "${root}/src/main/main.cpp"
       "#include \"platform/gtk/host.h\"\n#include \"workbench/store/migration.h\"\n#include \"main/app_state.h\"\n")
  file(WRITE "${root}/src/main/CMakeLists.txt"
       "add_library(elvora_app STATIC main.cpp)\ntarget_link_libraries(elvora_app PUBLIC elvora_gtk_host elvora_workbench)\n")
  file(WRITE "${root}/tests/platform_gtk/host_test.cpp" "#include <gtk/gtk.h>\n")
  file(WRITE "${root}/tests/workbench/store_test.cpp" "#include \"main/app_state.h\"\n")
endfunction()

# Checks `root`; `expected` is empty for a pass, else a text the failure must show.
function(expect_check name root expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problem "")
  if(expected STREQUAL "")
    if(NOT code EQUAL 0)
      set(problem "expected to pass, failed:\n${err}")
    endif()
  elseif(code EQUAL 0)
    set(problem "expected to fail with \"${expected}\", passed")
  else()
    string(REPLACE "\n" " " flat "${err}")
    string(REGEX REPLACE "  +" " " flat "${flat}")
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
      set(problem "expected \"${expected}\" in:\n${err}")
    endif()
  endif()
  if(problem)
    set(failures "${failures}${name}: ${problem}\n" PARENT_SCOPE)
  endif()
endfunction()

set(tree "${WORK}/tree")
write_sound_tree("${tree}")
expect_check("a sound tree" "${tree}" "")

# Each case: a name, a file under the tree, the line added to it, the text its failure shows.
set(cases
  "feature includes main|src/workbench/store/migration.cpp|#include \"main/app_state.h\"|src/workbench/store/migration.cpp includes \"main/app_state.h\": a feature folder never uses main or platform/gtk"
  "feature includes the GTK host|src/workmate/codex/session.cpp|#include \"platform/gtk/host.h\"|src/workmate/codex/session.cpp includes \"platform/gtk/host.h\": a feature folder never uses main or platform/gtk"
  "GTK host includes main|src/platform/gtk/host.cpp|  #  include \"main/setup.h\"|src/platform/gtk/host.cpp includes \"main/setup.h\": platform/gtk never uses main"
  "core includes storage|src/core/result.h|#include \"storage/sqlite.h\"|src/core/result.h includes \"storage/sqlite.h\": core uses nothing above it"
  "core includes the host interface|src/core/result.h|#include \"platform/host.h\"|src/core/result.h includes \"platform/host.h\": core uses nothing above it"
  "host interface includes a feature|src/platform/host.h|#include \"workbench/store/migration.h\"|src/platform/host.h includes \"workbench/store/migration.h\": the host interface uses only core and platform"
  "storage includes workbench|src/storage/sqlite.cpp|#include \"workbench/store/migration.h\"|src/storage/sqlite.cpp includes \"workbench/store/migration.h\": storage uses only core and storage"
  "feature includes WebKit|src/workbench/store/migration.cpp|#include <webkit2/webkit2.h>|src/workbench/store/migration.cpp includes <webkit2/webkit2.h>: only src/platform/gtk includes GTK and WebKit"
  "test includes GDK|tests/workbench/store_test.cpp|#include <gdk/gdk.h>|tests/workbench/store_test.cpp includes <gdk/gdk.h>: only src/platform/gtk includes GTK and WebKit"
  "storage links workbench|src/storage/CMakeLists.txt|target_link_libraries(elvora_storage PUBLIC elvora_workbench)|src/storage/CMakeLists.txt links elvora_storage to elvora_workbench: storage uses only core and storage"
  "GTK host links main|src/platform/gtk/CMakeLists.txt|target_link_libraries(elvora_gtk_host PUBLIC\n  elvora_app)|src/platform/gtk/CMakeLists.txt links elvora_gtk_host to elvora_app: platform/gtk never uses main"
  "feature links the GTK host|src/workmate/CMakeLists.txt|target_link_libraries(elvora_workmate PRIVATE elvora_core elvora_gtk_host)|src/workmate/CMakeLists.txt links elvora_workmate to elvora_gtk_host: a feature folder never uses main or platform/gtk"
  "an allowed pair elsewhere|src/workmate/codex/other.cpp|#include \"main/app_state.h\"|src/workmate/codex/other.cpp includes \"main/app_state.h\"")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 line)
  list(GET parts 3 expected)
  string(REPLACE "\\n" "\n" line "${line}")
  write_sound_tree("${tree}")
  file(APPEND "${tree}/${file}" "${line}\n")
  expect_check("${name}" "${tree}" "${expected}")
endforeach()

# The listed known violations pass, and only those.
write_sound_tree("${tree}")
file(WRITE "${tree}/src/workmate/codex/workmate_turn.cpp" "#include \"main/app_state.h\"\n")
expect_check("a listed known violation" "${tree}" "")

file(REMOVE_RECURSE "${tree}")
if(failures)
  message(FATAL_ERROR "check_layout self-test:\n${failures}")
endif()
message(STATUS "check_layout self-test: every case as expected")
