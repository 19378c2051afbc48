# kv_resources(<target> <description> [INCLUDE <dir>...] [DEPENDS <file>...])
# Makes the program's resources (its "kvrsrc" section, read back by
# platform/win32resource.h) from a resource description; the syntax is in
# tools/kvrsrcgen.cpp. Files the description names are looked up beside it,
# then in the target's binary directory (where build steps put artwork), then
# in the INCLUDE directories.
# DEPENDS lists the files the description names, so that the section is made
# again when one changes. Call it once per program.
function(kv_resources target description)
  cmake_parse_arguments(KV "" "" "DEPENDS;INCLUDE" ${ARGN})
  if(NOT TARGET kvrsrcgen)
    add_executable(kvrsrcgen ${CMAKE_SOURCE_DIR}/tools/kvrsrcgen.cpp)
  endif()
  get_filename_component(desc ${description} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_kvrsrc.c)
  set(dirs -I ${CMAKE_CURRENT_BINARY_DIR})
  foreach(d ${KV_INCLUDE})
    list(APPEND dirs -I ${d})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND kvrsrcgen ${desc} ${out} ${dirs}
    DEPENDS kvrsrcgen ${desc} ${KV_DEPENDS}
    COMMENT "Making the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# kv_artwork(<scene> OUTPUTS <file>...)
# Draws the bitmaps and icons of a scene (tools/kvartgen.cpp) into the
# current binary directory; the OUTPUTS are the files the scene names.
function(kv_artwork scene)
  cmake_parse_arguments(KV "" "" "OUTPUTS" ${ARGN})
  if(NOT TARGET kvartgen)
    add_executable(kvartgen ${CMAKE_SOURCE_DIR}/tools/kvartgen.cpp)
  endif()
  get_filename_component(source ${scene} ABSOLUTE)
  set(outputs)
  foreach(f ${KV_OUTPUTS})
    list(APPEND outputs ${CMAKE_CURRENT_BINARY_DIR}/${f})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND kvartgen ${source} ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS kvartgen ${source}
    COMMENT "Drawing ${scene}"
    VERBATIM)
endfunction()
