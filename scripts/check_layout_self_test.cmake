# Runs check_layout.cmake over small fixture trees: a tree whose dependencies run one way passes, and
# each kind of dependency against the direction (an include, a link, a cycle of feature folders or of the
# sub-folders of one folder, a front-end import), added to it, fails with its reason.
# Run: cmake -DWORK=<empty temp folder> -P scripts/check_layout_self_test.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT WORK)
  message(FATAL_ERROR "check_layout_self_test: WORK (a folder for the fixtures) is not set")
endif()
set(CHECK "${CMAKE_CURRENT_LIST_DIR}/check_layout.cmake")
set(failures "")

# A sound tree: core, the host interface, storage, four features, the GTK host, main and the front end.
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
  file(WRITE "${root}/src/config/app_config.h" "#pragma once\n#include \"core/result.h\"\n")
  file(WRITE "${root}/src/updater/updater.h" "#pragma once\n#include <core/result.h>\n")
  file(WRITE "${root}/src/canvas/element.cpp" "#include \"canvas/element.h\"\n#include \"storage/sqlite.h\"\n")
  file(WRITE "${root}/src/workbench/store/migration.cpp"
       "#include \"storage/sqlite.h\"\n#include \"platform/host.h\"\n#include <glib.h>\n#include \"relative.h\"\n"
       "#include \"../runtime/run.h\"\n")
  file(WRITE "${root}/src/workbench/CMakeLists.txt"
       "add_library(elvora_workbench STATIC store/migration.cpp)\n"
       "# elvora_app is named in a comment only\n"
       "target_link_libraries(elvora_workbench PUBLIC elvora_core\n  elvora_storage elvora_workmate)\n")
  file(WRITE "${root}/src/workmate/codex/session.cpp" "#include \"canvas/element.h\"\n#include \"../../core/result.h\"\n")
  file(WRITE "${root}/src/workmate/CMakeLists.txt" "add_library(elvora_workmate STATIC codex/session.cpp)\n")
  # A header beside the including file is found there first: this "main/" is the GTK host's own.
  file(WRITE "${root}/src/platform/gtk/main/window.h" "#pragma once\n")
  file(WRITE "${root}/src/platform/gtk/host.cpp"
       "#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include \"platform/host.h\"\n#include \"main/window.h\"\n"
       "#include \"config/app_config.h\"\n#include \"updater/updater.h\"\n")
  file(WRITE "${root}/src/platform/gtk/CMakeLists.txt"
       "add_library(elvora_gtk_host STATIC host.cpp)\n"
       "target_link_libraries(elvora_gtk_host PUBLIC elvora_core elvora_host_interface elvora_config)\n")
  file(WRITE "${root}/src/config/CMakeLists.txt" "add_library(elvora_config STATIC app_config.cpp)\n")
  file(WRITE "${root}/src/main/main.cpp"
       "#include \"platform/gtk/host.h\"\n#include \"workbench/store/migration.h\"\n#include \"main/app_state.h\"\n")
  # A folder's own files and its sub-folders may use each other; sub-folders use their parent.
  file(WRITE "${root}/src/main/command_table.cpp" "#include \"main/bindings/shell_bindings.h\"\n")
  file(WRITE "${root}/src/main/bindings/shell_bindings.cpp" "#include \"main/app_state.h\"\n")
  file(WRITE "${root}/src/platform/gtk/page_bridge/bridge.cpp"
       "#include \"platform/gtk/host.h\"\n#include \"../tile_gate/gate.h\"\n")
  file(WRITE "${root}/src/platform/gtk/tile_gate/gate.h" "#pragma once\n#include \"platform/gtk/host.h\"\n")
  file(WRITE "${root}/src/main/CMakeLists.txt"
       "add_library(elvora_app STATIC main.cpp)\ntarget_link_libraries(elvora_app PUBLIC elvora_gtk_host elvora_workbench)\n")
  file(WRITE "${root}/tests/platform_gtk/host_test.cpp" "#include <gtk/gtk.h>\n")
  file(WRITE "${root}/tests/workbench/store_test.cpp" "#include \"main/app_state.h\"\n")
  file(WRITE "${root}/web/lib/shell/app.ts"
       "import '$lib/styles/app.css'\nexport const routes = { '/': () => import('../../routes/HomePage.svelte') }\n")
  file(WRITE "${root}/web/lib/ideas/store.ts"
       "import { invoke } from '$lib/bridge'\nimport { writable } from 'svelte/store'\nexport * from './content'\n")
  file(WRITE "${root}/web/lib/ideas/store.spec.ts" "import { fakeHost } from '../../tests/fakeHost'\n")
  file(WRITE "${root}/web/lib/components/ideas/IdeaCard.svelte"
       "<script lang=\"ts\">\n  import Menu from '$lib/components/ui/Menu.svelte'\n</script>\n<p>Ideas from the home page</p>\n")
  file(WRITE "${root}/web/routes/HomePage.svelte"
       "<script lang=\"ts\">\n  import { ideas } from '$lib/ideas/store'\n</script>\n")
  file(WRITE "${root}/web/tests/fakeHost.ts" "import { routes } from '$lib/shell/app'\n")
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
  "feature includes main by a relative path|src/workbench/store/migration.cpp|#include \"../../main/app_state.h\"|src/workbench/store/migration.cpp includes \"../../main/app_state.h\": a feature folder never uses main or platform/gtk"
  "feature includes main in angle brackets|src/workmate/codex/session.cpp|#include <main/app_state.h>|src/workmate/codex/session.cpp includes <main/app_state.h>: a feature folder never uses main or platform/gtk"
  "GTK host includes a feature|src/platform/gtk/host.cpp|#include \"workbench/store/migration.h\"|src/platform/gtk/host.cpp includes \"workbench/store/migration.h\": platform/gtk uses no feature folder but config and updater"
  "GTK host links a feature|src/platform/gtk/CMakeLists.txt|target_link_libraries(elvora_gtk_host PRIVATE elvora_workmate)|src/platform/gtk/CMakeLists.txt links elvora_gtk_host to elvora_workmate: platform/gtk uses no feature folder but config and updater"
  "feature folders in a cycle|src/canvas/element.cpp|#include \"workbench/store/migration.h\"|feature folders use each other: canvas -> workbench -> workmate -> canvas src/canvas/element.cpp includes \"workbench/store/migration.h\" src/workbench/CMakeLists.txt links elvora_workbench to elvora_workmate src/workmate/codex/session.cpp includes \"canvas/element.h\""
  "sub-folders of one folder in a cycle|src/workbench/runtime/run.h|#include \"workbench/store/migration.h\"|sub-folders of src/workbench use each other: runtime -> store -> runtime src/workbench/runtime/run.h includes \"workbench/store/migration.h\" src/workbench/store/migration.cpp includes \"../runtime/run.h\""
  "sub-folders further down in a cycle|src/platform/gtk/tile_gate/gate.h|#include \"../page_bridge/bridge.h\"|sub-folders of src/platform/gtk use each other: page_bridge -> tile_gate -> page_bridge src/platform/gtk/page_bridge/bridge.cpp includes \"../tile_gate/gate.h\" src/platform/gtk/tile_gate/gate.h includes \"../page_bridge/bridge.h\""
  "lib imports a test double|web/lib/ideas/store.ts|import { fakeHost } from '../../tests/fakeHost'|web/lib/ideas/store.ts imports '../../tests/fakeHost': product code never imports tests/"
  "a page imports test set-up|web/routes/HomePage.svelte|<script module>import '../tests/setup'</script>|web/routes/HomePage.svelte imports '../tests/setup': product code never imports tests/"
  "the route table imports a test page|web/lib/shell/app.ts|export const fixture = () => import('../../tests/pages/Other.svelte')|web/lib/shell/app.ts imports '../../tests/pages/Other.svelte': product code never imports tests/"
  "lib imports a page|web/lib/components/ideas/IdeaCard.svelte|{#await import('$lib/../routes/HomePage.svelte') then page}{/await}|web/lib/components/ideas/IdeaCard.svelte imports '$lib/../routes/HomePage.svelte': lib/ never imports routes/ (only the route table, lib/shell/app.ts)")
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

file(REMOVE_RECURSE "${tree}")
if(failures)
  message(FATAL_ERROR "check_layout self-test:\n${failures}")
endif()
message(STATUS "check_layout self-test: every case as expected")
