# The auto-study engine: selection tables, pointer input, dialog dismisser,
# study window and controller.
qilan_add_test(test_study_dismisser_tables
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dismisser_tables_test.cpp
    LIBS qilan_study GTEST)
qilan_add_test(test_study_input_synth_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_synth_x11_test.cpp
    LIBS qilan_host_ui Qt6::Test XVFB TIMEOUT 60)
qilan_add_test(test_study_input_synth_fallback
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_synth_fallback_test.cpp
    LIBS qilan_host_ui Qt6::Test TIMEOUT 60)
