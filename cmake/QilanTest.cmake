# qilan_add_test(NAME SOURCES ... LIBS ... [XVFB] [GTEST] [TIMEOUT s] [ENV k=v ...]
#                [RUNS target] [ARGS ...])
# GTEST tests link gtest_main; XVFB tests run under their own X server so that
# real pointer input in one test never lands in another. RUNS registers another run
# of an existing test program (with its own ARGS and ENV) instead of building one.
#
# GoogleTest programs (GTEST, or GTest::gtest among LIBS) run their cases in a random
# order while QILAN_TEST_SHUFFLE is on, so that no case leans on another having run
# before it. GoogleTest prints the seed of each run ("Randomizing tests' orders with a
# seed of N"); GTEST_RANDOM_SEED=N in the environment of ctest repeats that order.
option(QILAN_TEST_SHUFFLE "Run the cases of each GoogleTest program in a random order" ON)

# What CTest counts as skipped. A program counts as skipped only when nothing in it ran:
# GoogleTest programs print the line of tests/support/skipped_program.cpp when no case
# passed or failed and some were skipped; a Qt Test program runs none of its functions
# once its initTestCase has skipped. A program where only some cases skip still counts
# as passed (its output lists them): the cases that ran are a result worth counting.
# GoogleTest's own "[  SKIPPED ]" summary is no use here: it also shows when other cases
# ran or failed, and CTest reports a matching program as skipped even when it failed.
set(QILAN_TEST_SKIPPED_OUTPUT "qilan-test: no case ran, every one was skipped"
    "SKIP   : [^ ]*::initTestCase\\(\\)")

function(qilan_add_test NAME)
    cmake_parse_arguments(ARG "XVFB;GTEST" "TIMEOUT;RUNS" "SOURCES;LIBS;ENV;ARGS" ${ARGN})
    set(program ${NAME})
    if(ARG_RUNS)
        set(program ${ARG_RUNS})
    else()
        add_executable(${NAME} ${ARG_SOURCES})
        target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(${NAME} PRIVATE ${ARG_LIBS})
        if(ARG_GTEST)
            target_link_libraries(${NAME} PRIVATE GTest::gtest GTest::gtest_main)
        endif()
        if(ARG_GTEST OR "GTest::gtest" IN_LIST ARG_LIBS)
            target_sources(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/skipped_program.cpp)
        endif()
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    # Every test runs with a home of its own (tests/support/own_home.sh).
    set(own_home sh ${PROJECT_SOURCE_DIR}/tests/support/own_home.sh)
    if(ARG_XVFB)
        add_test(NAME ${NAME}
            COMMAND ${own_home} xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${program}> ${ARG_ARGS})
    else()
        add_test(NAME ${NAME} COMMAND ${own_home} $<TARGET_FILE:${program}> ${ARG_ARGS})
        list(APPEND ARG_ENV QT_QPA_PLATFORM=offscreen)
    endif()
    list(APPEND ARG_ENV QILAN_BUILD_DIR=${CMAKE_BINARY_DIR} QILAN_SOURCE_DIR=${PROJECT_SOURCE_DIR})
    if(TARGET qilan-college-site)
        list(APPEND ARG_ENV QILAN_SITE_BINARY=$<TARGET_FILE:qilan-college-site>)
        add_dependencies(${program} qilan-college-site)
    endif()
    if(QILAN_TEST_SHUFFLE)
        # Read by GoogleTest programs only; others leave it be.
        list(APPEND ARG_ENV GTEST_SHUFFLE=1)
    endif()
    set_tests_properties(${NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENV}"
        SKIP_REGULAR_EXPRESSION "${QILAN_TEST_SKIPPED_OUTPUT}")
endfunction()
