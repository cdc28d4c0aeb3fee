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
