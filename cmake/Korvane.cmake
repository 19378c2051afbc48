# kv_library(<dir> [DEPS <lib>...] [SYSTEM <link item>...])
# One static library per subsystem directory, named kv<dir>, from every .cpp in
# that directory. DEPS are other kv libraries, SYSTEM outside libraries.
function(kv_library dir)
  cmake_parse_arguments(KV "" "" "DEPS;SYSTEM" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(NOT srcs)
    message(FATAL_ERROR "kv_library(${dir}): no sources")
  endif()
  add_library(kv${dir} STATIC ${srcs})
  target_include_directories(kv${dir} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  set(deps)
  foreach(d ${KV_DEPS})
    list(APPEND deps kv${d})
  endforeach()
  target_link_libraries(kv${dir} PUBLIC ${deps} ${KV_SYSTEM})
endfunction()

# kv_tests(<dir> [LEVEL platform|model] LIBS <lib>... [SYSTEM <link item>...])
# One GoogleTest program per test directory tests/<dir>, from every *_test.cpp
# there plus any helper .cpp files; each test case becomes a CTest test. LEVEL
# is the test support it links (tests/CMakeLists.txt): model, the default,
# or platform for the layer's own tests.
function(kv_tests dir)
  cmake_parse_arguments(KV "" "LEVEL" "LIBS;SYSTEM" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${dir}_tests ${srcs})
  set(libs)
  foreach(d ${KV_LIBS})
    list(APPEND libs kv${d})
  endforeach()
  if(KV_LEVEL STREQUAL "platform")
    set(support kvtestsupport GTest::gtest_main)
  else()
    set(support kvtestmodel)
  endif()
  target_link_libraries(${dir}_tests PRIVATE ${libs} ${support} ${KV_SYSTEM} GTest::gtest GTest::gmock)
  gtest_discover_tests(${dir}_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${dir}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# kv_program(<dir> [DEPS <lib>...] [SYSTEM <link item>...])
# A program directory: the static library <dir>_lib of every .cpp there but
# main.cpp, and the program <dir> made of main.cpp and that library. DEPS are
# kv libraries, SYSTEM outside libraries. Each program's path is known to the
# tests as KV_PROGRAM_<DIR> (tests/CMakeLists.txt).
function(kv_program dir)
  cmake_parse_arguments(KV "" "" "DEPS;SYSTEM" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
  add_library(${dir}_lib STATIC ${srcs})
  target_include_directories(${dir}_lib PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  set(deps)
  foreach(d ${KV_DEPS})
    list(APPEND deps kv${d})
  endforeach()
  target_link_libraries(${dir}_lib PUBLIC ${deps} ${KV_SYSTEM})
  add_executable(${dir} ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
  target_link_libraries(${dir} PRIVATE ${dir}_lib)
  set_property(GLOBAL APPEND PROPERTY KV_PROGRAMS ${dir})
endfunction()
