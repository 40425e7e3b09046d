if(TARGET qilan-college-site)
    # The simulated college site itself, over loopback.
    qilan_add_test(test_college_site
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/college_site_test.cpp
        LIBS Qt6::Core Qt6::Network
        GTEST TIMEOUT 60)
    # The play pages in a real browser engine: media that must really play, the start button,
    # hiding, pause overlay, clicks, message boxes, finishing.
    qilan_add_test(test_college_site_player
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/college_site_player_test.cpp
        LIBS Qt6::WebEngineWidgets Qt6::Test Qt6::Network
        XVFB TIMEOUT 240 COST 56)
endif()
