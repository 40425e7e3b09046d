# One precompiled header for every test program: GoogleTest, the QtCore classes and the
# standard headers most tests include, compiled once in qilan_test_pch and reused by each
# test (REUSE_FROM). A compiler takes a precompiled header only when the macros it reads
# are defined alike, so every test links what the header was made with
# (qilan_test_common: GTEST_HAS_PTHREAD, QT_NO_DEBUG, -fPIC). Module macros such as
# QT_WIDGETS_LIB or CPPHTTPLIB_* may differ: only QtTest reads them, and it stays out, as
# do the widget headers (a larger header costs the tests that do not use them more to load
# than it saves) and Xlib (its macros clash with Qt's names: tests include it last).
option(QILAN_TEST_PCH "Share one precompiled header among the tests" ON)
set(QILAN_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of the test programs' own sources in a Release build (empty: as the rest)")
set(QILAN_TEST_PCH_HEADERS
    <gtest/gtest.h>
    <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QObject> <QProcess>
    <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer>
    <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <set>
    <string> <thread> <vector>)

function(qilan_test_common_target)
    if(TARGET qilan_test_common)
        return()
    endif()
    add_library(qilan_test_common INTERFACE)
    target_link_libraries(qilan_test_common INTERFACE Qt6::Core GTest::gtest)
    # The tests' own code needs no more than -O1; the code under test keeps its -O2. Saves
    # a fifth of the tests' compile time in an optimised build.
    if(QILAN_TEST_OPTIMIZE AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT MSVC)
        target_compile_options(qilan_test_common INTERFACE ${QILAN_TEST_OPTIMIZE})
    endif()
    if(QILAN_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Through a precompiled header GCC 12 no longer treats libstdc++ as a system
        # header for the warnings of its optimiser about inlined code, and reports the
        # tests' string concatenations as out-of-bounds copies: the false positives it
        # hides without the header (the reason for -Wno-restrict above, too).
        target_compile_options(qilan_test_common INTERFACE
            -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
    if(QILAN_TEST_PCH)
        set(source ${CMAKE_CURRENT_BINARY_DIR}/qilan_test_pch.cpp)
        if(NOT EXISTS ${source})
            file(WRITE ${source} "// Only carries the tests' precompiled header.\n")
        endif()
        add_library(qilan_test_pch OBJECT ${source})
        set_target_properties(qilan_test_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        target_link_libraries(qilan_test_pch PRIVATE qilan_test_common)
        target_precompile_headers(qilan_test_pch PRIVATE ${QILAN_TEST_PCH_HEADERS})
    endif()
endfunction()

# qilan_add_test(NAME SOURCES ... LIBS ... [XVFB] [GTEST] [TIMEOUT s] [COST s] [ENV k=v ...]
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


# COST is about the seconds the test takes on a 2-core machine: CTest starts the costly
# tests first, so that on a fresh clone (no timings of its own yet) a long test does not
# start last and keep the others waiting for it.
function(qilan_add_test NAME)
    cmake_parse_arguments(ARG "XVFB;GTEST" "TIMEOUT;RUNS;COST" "SOURCES;LIBS;ENV;ARGS" ${ARGN})
    set(program ${NAME})
    if(ARG_RUNS)
        set(program ${ARG_RUNS})
    else()
        add_executable(${NAME} ${ARG_SOURCES})
        target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(${NAME} PRIVATE ${ARG_LIBS})
        qilan_test_common_target()
        target_link_libraries(${NAME} PRIVATE qilan_test_common)
        if(QILAN_TEST_PCH)
            target_precompile_headers(${NAME} REUSE_FROM qilan_test_pch)
            # moc's file is empty in a test (its classes' moc output is included by the
            # test's own source): loading the header would be all its cost.
            set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${NAME}_autogen/mocs_compilation.cpp
                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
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
    if(ARG_COST)
        set_tests_properties(${NAME} PROPERTIES COST ${ARG_COST})
    endif()
endfunction()
