# The include check that keeps the libraries layered, against trees of its own.
add_test(NAME test_layering_check
    COMMAND ${CMAKE_COMMAND} -DCHECK=${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/layering_check -P ${CMAKE_CURRENT_LIST_DIR}/scripts/layering_check_test.cmake)
set_tests_properties(test_layering_check PROPERTIES TIMEOUT 60)
