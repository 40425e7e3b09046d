# Each subsystem folder holds a GUI-free core (src/<sub>/*.cpp) and, where it has
# windows, a widget part (src/<sub>/ui/*.cpp). Platform backends end in _win.cpp
# or _x11.cpp and are picked here at build time.
function(qilan_collect_sources OUT DIR)
    file(GLOB sources CONFIGURE_DEPENDS ${DIR}/*.cpp ${DIR}/*.h ${DIR}/*.qrc)
    if(NOT WIN32)
        list(FILTER sources EXCLUDE REGEX "_win\\.(cpp|h)$")
    else()
        list(FILTER sources EXCLUDE REGEX "_(x11|linux)\\.(cpp|h)$")
    endif()
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    set(${OUT} ${sources} PARENT_SCOPE)
endfunction()

# qilan_add_library(NAME DIR LIBS ...): a static library from the sources of DIR.
function(qilan_add_library NAME DIR)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    qilan_collect_sources(sources ${DIR})
    if(NOT sources)
        add_library(${NAME} INTERFACE)
        target_include_directories(${NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${NAME} INTERFACE ${ARG_LIBS})
        return()
    endif()
    add_library(${NAME} STATIC ${sources})
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${NAME} PUBLIC ${ARG_LIBS})
    target_compile_definitions(${NAME} PUBLIC QILAN_VERSION="${PROJECT_VERSION}")
endfunction()
