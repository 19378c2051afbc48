# kv_resources(<target> <description> [DEPENDS <file>...])
# Makes the program's resources (its "kvrsrc" section, read back by
# platform/win32resource.h) from a resource description; the syntax is in
# tools/kvrsrcgen.cpp. Files the description names are looked up beside it,
# then in the target's binary directory (where build steps put artwork).
# DEPENDS lists the files the description names, so that the section is made
# again when one changes. Call it once per program.
function(kv_resources target description)
  cmake_parse_arguments(KV "" "" "DEPENDS" ${ARGN})
  if(NOT TARGET kvrsrcgen)
    add_executable(kvrsrcgen ${CMAKE_SOURCE_DIR}/tools/kvrsrcgen.cpp)
  endif()
  get_filename_component(desc ${description} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_kvrsrc.c)
  add_custom_command(OUTPUT ${out}
    COMMAND kvrsrcgen ${desc} ${out} -I ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS kvrsrcgen ${desc} ${KV_DEPENDS}
    COMMENT "Making the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
