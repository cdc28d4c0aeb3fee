# The engine's own test scripts, read from the fetched source at test time,
# run on our patched engine: once plain, once with counting call hooks.
add_executable(quickjs_runner ${CMAKE_SOURCE_DIR}/tests/quickjs/runner.cpp)
target_link_libraries(quickjs_runner PRIVATE vantrel_engine)
set_target_properties(quickjs_runner PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
  BUILD_RPATH "${BIN_DIR}")

# test_std, test_worker and test_bjson exercise the engine's libc and
# native-module layers, which we do not ship.
set(QJS_TEST_SCRIPTS test_language test_builtin test_closure test_loop test_bigint
    test_cyclic_import)
foreach(name ${QJS_TEST_SCRIPTS})
  set(script "${QJS_SRC}/tests/${name}.js")
  add_test(NAME quickjs.${name} COMMAND quickjs_runner ${script} WORKING_DIRECTORY "${QJS_SRC}/tests")
  add_test(NAME quickjs_hooks.${name} COMMAND quickjs_runner --hooks ${script}
    WORKING_DIRECTORY "${QJS_SRC}/tests")
  set_tests_properties(quickjs.${name} quickjs_hooks.${name} PROPERTIES ENVIRONMENT "${TEST_ENV}"
    TIMEOUT 300)
endforeach()

# The unpatched engine, only for the call benchmark's comparison; the bench
# loads it with its own symbols first, so it never mixes with ours.
add_library(quickjs_pristine SHARED EXCLUDE_FROM_ALL ${QJS_SRC}/quickjs.c ${QJS_SRC}/cutils.c
  ${QJS_SRC}/dtoa.c ${QJS_SRC}/libregexp.c ${QJS_SRC}/libunicode.c)
target_compile_definitions(quickjs_pristine PRIVATE ${QJS_DEFINES})
target_compile_options(quickjs_pristine PRIVATE -w)
target_link_libraries(quickjs_pristine PRIVATE m)
set_target_properties(quickjs_pristine PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
if(TARGET bench_script_calls)
  add_dependencies(bench_script_calls quickjs_pristine)
  target_compile_definitions(bench_script_calls PRIVATE QUICKJS_PRISTINE="$<TARGET_FILE:quickjs_pristine>")
  target_link_libraries(bench_script_calls PRIVATE ${CMAKE_DL_LIBS})
endif()
