# qilan_add_test(NAME SOURCES ... LIBS ... [XVFB] [GTEST] [TIMEOUT s] [ENV k=v ...])
# GTEST tests link gtest_main; XVFB tests run under their own X server so that
# real pointer input in one test never lands in another.
function(qilan_add_test NAME)
    cmake_parse_arguments(ARG "XVFB;GTEST" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${NAME} ${ARG_SOURCES})
    target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${NAME} PRIVATE ${ARG_LIBS})
    if(ARG_GTEST)
        target_link_libraries(${NAME} PRIVATE GTest::gtest GTest::gtest_main)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(ARG_XVFB)
        add_test(NAME ${NAME}
            COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${NAME}>)
    else()
        add_test(NAME ${NAME} COMMAND ${NAME})
        list(APPEND ARG_ENV QT_QPA_PLATFORM=offscreen)
    endif()
    list(APPEND ARG_ENV
        QILAN_BUILD_DIR=${CMAKE_BINARY_DIR}
        QILAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}
        QILAN_SITE_BINARY=$<TARGET_FILE:qilan-college-site>)
    set_tests_properties(${NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENV}")
endfunction()
