# Every test is a ctest entry: one GoogleTest program per file of tests/unit,
# and one engine run per script suite of tests/js.
set(TEST_ENV "SDL_AUDIO_DRIVER=dummy" "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg"
    "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/xdg/data" "VANTREL_SOURCE=${CMAKE_SOURCE_DIR}"
    "VANTREL_BUILD=${CMAKE_BINARY_DIR}" "ASAN_OPTIONS=detect_leaks=0")

function(vantrel_unit_test name)
  vantrel_gtest(unit ${name} ${ARGN})
endfunction()

function(vantrel_gtest kind name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vantrel_engine GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(VANTREL_SANITIZE)
    target_compile_definitions(${name} PRIVATE VANTREL_SANITIZED)
  endif()
  target_compile_definitions(${name} PRIVATE
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    BUILD_RPATH "${BIN_DIR}")
  add_test(NAME ${kind}.${name} COMMAND ${name})
  set_tests_properties(${kind}.${name} PROPERTIES ENVIRONMENT "${TEST_ENV}" TIMEOUT 300)
endfunction()

# Sound files of every format the decoders read, encoded at build time.
find_program(FFMPEG ffmpeg REQUIRED)
set(SOUND_FIXTURES "${CMAKE_BINARY_DIR}/tests/fixtures/sound")
add_custom_command(OUTPUT "${SOUND_FIXTURES}/.made"
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/fixtures/sound/make.sh "${SOUND_FIXTURES}"
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/sound/make.sh
  COMMENT "Encoding the sound fixtures")
add_custom_target(sound_fixtures ALL DEPENDS "${SOUND_FIXTURES}/.made")
foreach(format wav flac mp3 ogg)
  set(FUZZ_SEEDS_soloud_${format} "${SOUND_FIXTURES}/seeds/${format}")
endforeach()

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

# The GPU tests' own shaders, built as the shader set is.
set(TEST_SHADER_OUTPUTS)
foreach(s fill.comp)
  vantrel_shader(${CMAKE_SOURCE_DIR}/tests/fixtures/gpu ${s} ${CMAKE_BINARY_DIR}/tests/shaders TEST_SHADER_OUTPUTS)
endforeach()
add_custom_target(test_shaders ALL DEPENDS ${TEST_SHADER_OUTPUTS})

file(GLOB UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
foreach(src ${UNIT_TESTS})
  get_filename_component(name ${src} NAME_WE)
  vantrel_unit_test(${name} ${src})
  string(REGEX REPLACE "_test$" "" lib ${name})
  link_own_library(${name} ${lib})
endforeach()
add_dependencies(soloud_test sound_fixtures)
add_dependencies(sound_test sound_fixtures)

# Transfers freed with their actor must give back libcurl's memory too.
if(TEST unit.http_test)
  string(REPLACE "detect_leaks=0" "detect_leaks=1" LEAK_CHECKED_ENV "${TEST_ENV}")
  set_tests_properties(unit.http_test PROPERTIES ENVIRONMENT "${LEAK_CHECKED_ENV}")
endif()
# The committed GIF fixtures are what the writer makes.
add_test(NAME check.gif_fixtures COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gif_writer.py check
  ${CMAKE_SOURCE_DIR}/tests/fixtures/graphics)
# The 2D renderer's tests run again on SDL's software renderer.
foreach(name renderer_test sdl_render_test graphics_script_test)
  add_test(NAME unit.${name}.software COMMAND ${name})
  set_tests_properties(unit.${name}.software PROPERTIES ENVIRONMENT "${TEST_ENV};SDL_RENDER_DRIVER=software"
    TIMEOUT 300)
endforeach()
# The GPU tests again with the device in debug mode: SDL loads Vulkan's
# validation layers, whose every complaint names a "VUID", and SDL's own
# assertions end the run instead of waiting on a message box.
foreach(name gpu_device_test gpu_commands_test gpu_textures_test)
  if(TARGET ${name})
    add_test(NAME unit.${name}.validation COMMAND ${name})
    set_tests_properties(unit.${name}.validation PROPERTIES
      ENVIRONMENT "${TEST_ENV};VANTREL_GPU_DEBUG=1;SDL_ASSERT=abort"
      FAIL_REGULAR_EXPRESSION "VUID" TIMEOUT 300)
  endif()
endforeach()

# Tests that run the program itself, with fixture core archives.
file(GLOB PROCESS_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/process/*.cpp)
foreach(src ${PROCESS_TESTS})
  get_filename_component(name ${src} NAME_WE)
  vantrel_gtest(process ${name} ${src})
  add_dependencies(${name} vantrel)
  target_compile_definitions(${name} PRIVATE VANTREL_BARE="$<TARGET_FILE:vantrel_bare>")
endforeach()

# The run command builds the engine into the build folder the other tests run
# from; alone, a relink it makes cannot pull a program from under them.
if(TARGET run_test)
  set_tests_properties(process.run_test PROPERTIES RUN_SERIAL TRUE)
endif()

# The key press test types on the X server through the XTest extension.
if(TARGET controller_test)
  find_package(X11 REQUIRED)
  target_link_libraries(controller_test PRIVATE X11::X11 X11::Xtst)
endif()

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
# Built by the test script, so a benchmark never rots unnoticed; run by hand.
add_custom_target(benches)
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
  add_dependencies(benches bench_${name})
endforeach()
# The GUI's frame benchmark drives it through the tests' harness.
link_own_library(bench_imgui_frames imgui)
# The decoders' benchmark compares with the libraries alone on the music
# the sound fixtures encode.
target_include_directories(bench_soloud SYSTEM PRIVATE "${MINIAUDIO_SRC}")
target_compile_definitions(bench_soloud PRIVATE VANTREL_SOUND_FIXTURES="${SOUND_FIXTURES}")
add_dependencies(bench_soloud sound_fixtures)

# The graphics module reads Aseprite documents: its tests build them with
# that library's writer.
link_own_library(graphics_test aseprite)
link_own_library(graphics_script_test aseprite)
# It reads the built core archive.
add_dependencies(graphics_script_test vantrel)
# The GPU back end's tests read the staged shaders and icons.
add_dependencies(sdl_gpu_test vantrel)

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
    target_compile_definitions(fuzz_${name} PRIVATE VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    string(REGEX REPLACE "_.*$" "" lib ${name})
    link_own_library(fuzz_${name} ${lib})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz"
      BUILD_RPATH "${BIN_DIR}")
    target_compile_definitions(fuzz_${name} PRIVATE VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # A dictionary beside the target gives the fuzzer the words its input
    # speaks; seeds beside it start a corpus, copied so the source stays as it is.
    set(dict "")
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.dict)
      set(dict -dict=${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.dict)
    endif()
    set(corpus "")
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.seeds)
      set(corpus ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
      file(COPY ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.seeds/ DESTINATION ${corpus})
    endif()
    # Seeds a build step makes: new inputs go to the first folder.
    if(DEFINED FUZZ_SEEDS_${name})
      file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz/corpus/${name}")
      set(corpus "${CMAKE_BINARY_DIR}/fuzz/corpus/${name}" "${FUZZ_SEEDS_${name}}")
      add_dependencies(fuzz_${name} sound_fixtures)
    endif()
    add_test(NAME fuzz.${name} COMMAND fuzz_${name} -max_total_time=${VANTREL_FUZZ_SECONDS}
      -rss_limit_mb=2048 -print_final_stats=0 ${dict} ${corpus})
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
foreach(t unit.gui_sdl_test unit.imgui_test unit.x11_errors_test)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK x_clipboard)
  endif()
endforeach()
