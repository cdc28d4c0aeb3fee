# Every test is a ctest entry: one GoogleTest program per file of tests/unit,
# and one engine run per script suite of tests/js.
set(TEST_ENV "SDL_AUDIO_DRIVER=dummy" "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg" "VANTREL_SOURCE=${CMAKE_SOURCE_DIR}"
    "VANTREL_BUILD=${CMAKE_BINARY_DIR}" "ASAN_OPTIONS=detect_leaks=0")

function(vantrel_unit_test name)
  vantrel_gtest(unit ${name} ${ARGN})
endfunction()

function(vantrel_gtest kind name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vantrel_engine GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    BUILD_RPATH "${BIN_DIR}")
  add_test(NAME ${kind}.${name} COMMAND ${name})
  set_tests_properties(${kind}.${name} PROPERTIES ENVIRONMENT "${TEST_ENV}" TIMEOUT 300)
endfunction()

# The code map: no file includes one of a higher floor.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME check.floors COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/check_floors.py ${CMAKE_SOURCE_DIR})

# A test, benchmark or fuzz target named for one of our libraries links it,
# with that library's helpers from tests/support.
function(link_own_library target lib)
  if(TARGET vantrel_${lib})
    target_link_libraries(${target} PRIVATE vantrel_${lib})
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/${lib}_*.cpp)
    target_sources(${target} PRIVATE ${helpers})
  endif()
endfunction()

file(GLOB UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
foreach(src ${UNIT_TESTS})
  get_filename_component(name ${src} NAME_WE)
  vantrel_unit_test(${name} ${src})
  string(REGEX REPLACE "_test$" "" lib ${name})
  link_own_library(${name} ${lib})
endforeach()

# Transfers freed with their actor must give back libcurl's memory too.
if(TEST unit.http_test)
  string(REPLACE "detect_leaks=0" "detect_leaks=1" LEAK_CHECKED_ENV "${TEST_ENV}")
  set_tests_properties(unit.http_test PROPERTIES ENVIRONMENT "${LEAK_CHECKED_ENV}")
endif()

# Tests that run the program itself, with fixture core archives.
file(GLOB PROCESS_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/process/*.cpp)
foreach(src ${PROCESS_TESTS})
  get_filename_component(name ${src} NAME_WE)
  vantrel_gtest(process ${name} ${src})
  add_dependencies(${name} vantrel)
  target_compile_definitions(${name} PRIVATE VANTREL_BARE="$<TARGET_FILE:vantrel_bare>")
endforeach()

file(GLOB JS_SUITES LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/js/*)
foreach(dir ${JS_SUITES})
  if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/main.js)
    get_filename_component(name ${dir} NAME)
    add_test(NAME js.${name} COMMAND "${BIN_DIR}/vantrel" --cwd ${dir} WORKING_DIRECTORY ${dir})
    set_tests_properties(js.${name} PROPERTIES ENVIRONMENT "${TEST_ENV}" TIMEOUT 300)
  endif()
endforeach()

file(GLOB BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
find_package(benchmark QUIET)
foreach(src ${BENCHES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(bench_${name} ${src})
  target_link_libraries(bench_${name} PRIVATE vantrel_engine)
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  link_own_library(bench_${name} ${name})
  target_compile_definitions(bench_${name} PRIVATE VANTREL_BENCH_FIXTURES="${CMAKE_SOURCE_DIR}/bench/fixtures"
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(benchmark_FOUND)
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
  endif()
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench"
    BUILD_RPATH "${BIN_DIR}" EXCLUDE_FROM_ALL TRUE)
endforeach()

# Fuzz targets need clang's libFuzzer; the sanitizer build uses clang.
set(VANTREL_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz target runs under ctest")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND VANTREL_SANITIZE)
  file(GLOB FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
  foreach(src ${FUZZERS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(fuzz_${name} ${src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE vantrel_engine)
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    string(REGEX REPLACE "_.*$" "" lib ${name})
    link_own_library(fuzz_${name} ${lib})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz"
      BUILD_RPATH "${BIN_DIR}")
    add_test(NAME fuzz.${name} COMMAND fuzz_${name} -max_total_time=${VANTREL_FUZZ_SECONDS}
      -rss_limit_mb=2048 -print_final_stats=0)
    set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "${TEST_ENV}"
      TIMEOUT 600)
  endforeach()
endif()

# Shared-library modules for the loader tests, named as scripts name them.
file(GLOB FFI_FIXTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/ffi/*.cpp)
foreach(src ${FFI_FIXTURES})
  get_filename_component(name ${src} NAME_WE)
  add_library(fixture_${name} MODULE ${src})
  target_link_libraries(fixture_${name} PRIVATE davuzeza)
  set_target_properties(fixture_${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/fixtures/ffi")
  if(TARGET registry_test)
    add_dependencies(registry_test fixture_${name})
  endif()
endforeach()
include(cmake/quickjs_tests.cmake)

# The X server's one clipboard: tests that write it do not run at once.
foreach(t unit.gui_sdl_test unit.imgui_test)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK x_clipboard)
  endif()
endforeach()
