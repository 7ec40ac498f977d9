# Embedding the front end's build output into the program.
#
#   include(cmake/EmbeddedAssets.cmake)
#   elvora_embedded_assets(TARGET elvora_ui_assets BUILD_DIR ${PROJECT_SOURCE_DIR}/web/build)
#
# defines the static library elvora_ui_assets (linking elvora_config) whose one source, generated at
# build time, defines config::embedded_ui_assets(). The generator re-runs whenever a file in BUILD_DIR
# changes, appears or disappears: it reports every file and folder it read in a depfile.
include_guard(GLOBAL)

# Adds tools/ (the embed_assets program among them) once, whoever asks first.
function(elvora_add_embed_assets_tool)
  if(NOT TARGET elvora_embed_assets)
    add_subdirectory(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools ${PROJECT_BINARY_DIR}/tools)
  endif()
endfunction()

function(elvora_embedded_assets)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;BUILD_DIR" "")
  if(NOT ARG_TARGET OR NOT ARG_BUILD_DIR)
    message(FATAL_ERROR "elvora_embedded_assets: TARGET and BUILD_DIR are required")
  endif()
  elvora_add_embed_assets_tool()
  cmake_path(ABSOLUTE_PATH ARG_BUILD_DIR BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE folder)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND elvora_embed_assets ${folder} ${source} --depfile ${source}.d
    DEPENDS elvora_embed_assets
    DEPFILE ${source}.d
    COMMENT "Embedding the front end from ${folder}"
    VERBATIM)
  add_library(${ARG_TARGET} STATIC ${source})
  target_link_libraries(${ARG_TARGET} PUBLIC elvora_config)
endfunction()
