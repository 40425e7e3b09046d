# A short run of every fuzzer (fuzz/), built inside this build's fuzz-build folder when the test runs. Only where
# clang and its libFuzzer runtime are installed (scripts/setup.sh brings both).
find_program(QILAN_CLANGXX clang++)
if(QILAN_CLANGXX AND UNIX)
    execute_process(COMMAND ${QILAN_CLANGXX} -print-file-name=libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a
        OUTPUT_VARIABLE qilan_fuzzer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${qilan_fuzzer_runtime}" OR NOT EXISTS "${qilan_fuzzer_runtime}")
        execute_process(COMMAND ${QILAN_CLANGXX} --print-runtime-dir
            OUTPUT_VARIABLE qilan_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set(qilan_fuzzer_runtime "${qilan_runtime_dir}/libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a")
    endif()
    if(EXISTS "${qilan_fuzzer_runtime}")
        add_test(NAME test_fuzz
            COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh 15 ${CMAKE_BINARY_DIR}/fuzz-build)
        # The fuzzers build with line tables only (file and line in every report frame):
        # a quicker build; the runs keep their 15 s each. The build and six runs take
        # about two minutes, so the test starts among the first, and it counts as two
        # tests against ctest -j so that the tests beside it leave its fuzzer a core.
        set_tests_properties(test_fuzz PROPERTIES TIMEOUT 300 COST 125 PROCESSORS 2
            ENVIRONMENT "QILAN_FUZZ_CMAKE_ARGS=-DQILAN_FUZZ_DEBUG_INFO=line-tables")
    endif()
endif()
if(NOT TEST test_fuzz)
    # Shown as skipped, with the reason, rather than missing from the list.
    add_test(NAME test_fuzz COMMAND ${CMAKE_COMMAND} -E echo
        "fuzz skipped: clang++ with its libFuzzer runtime is not installed (scripts/setup.sh brings both)")
    set_tests_properties(test_fuzz PROPERTIES SKIP_REGULAR_EXPRESSION "fuzz skipped:")
endif()
