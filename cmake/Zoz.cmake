# Helpers shared by every folder's CMakeLists.txt.
#
#   zoz_add_library(<folder> [DEPS <targets>...])
#       One static library zoz_<folder> from every .cpp/.h in src/<folder>.
#   zoz_add_tests([LIBS <targets>...])
#       One Qt Test executable per tst_*.cpp in the current tests folder,
#       registered with CTest and run offscreen. A file whose name ends in
#       _netns.cpp runs inside a fresh network namespace with only loopback up.
#       Every test_*.sh in the folder runs with bash as a test of its own, with
#       ZOZ_PROGRAM naming the built program and ZOZ_TEST_DATA_DIR its folder.

function(zoz_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target zoz_${folder})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

set(ZOZ_XDG_RUNTIME_DIR ${CMAKE_BINARY_DIR}/xdg-runtime)
# A Qt test function that runs longer than this (milliseconds) is ended by
# Qt Test's watchdog with "Test function timed out" and its name, long before
# CTest's own limit for the whole program. The slowest functions take about
# five seconds by design.
set(ZOZ_TEST_FUNCTION_TIMEOUT_MS 30000)
file(MAKE_DIRECTORY ${ZOZ_XDG_RUNTIME_DIR})
file(CHMOD ${ZOZ_XDG_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(zoz_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} Qt6::Test)
    target_compile_definitions(${target} PRIVATE
      ZOZ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    if(name MATCHES "_netns$")
      add_test(NAME ${target}
               COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run.sh $<TARGET_FILE:${target}>)
      set_tests_properties(${target} PROPERTIES SKIP_RETURN_CODE 77)
    else()
      add_test(NAME ${target} COMMAND ${target})
    endif()
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${ZOZ_XDG_RUNTIME_DIR};LC_ALL=C.UTF-8;QTEST_FUNCTION_TIMEOUT=${ZOZ_TEST_FUNCTION_TIMEOUT_MS}"
      TIMEOUT 300)
  endforeach()

  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.sh)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    set(target ${folder}_${name})
    add_test(NAME ${target} COMMAND bash ${script})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "ZOZ_PROGRAM=$<TARGET_FILE:zoz-ozi-divodu>;ZOZ_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR};XDG_RUNTIME_DIR=${ZOZ_XDG_RUNTIME_DIR};LC_ALL=C.UTF-8"
      SKIP_RETURN_CODE 77
      TIMEOUT 300)
  endforeach()
endfunction()
