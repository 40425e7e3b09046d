# scripts/run.sh from the built tree, without a display: nothing it started may outlive
# the program, however the program or the script ends.
if(TARGET qilan-college-site)
    add_test(NAME test_run_script
        COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/own_home.sh
                bash ${CMAKE_CURRENT_LIST_DIR}/scripts/run_script_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(test_run_script PROPERTIES TIMEOUT 240 COST 45
        ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1")
endif()
