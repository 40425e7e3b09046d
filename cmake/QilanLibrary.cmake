# qilan_add_library(NAME SOURCES ... [PUBLIC libs ...] [PRIVATE libs ...])
# A static library of the listed sources. PUBLIC names what its headers need; what
# only its sources need stays PRIVATE. Every library includes as "folder/file.h"
# from src/.
function(qilan_add_library NAME)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${NAME} STATIC ${ARG_SOURCES})
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${NAME} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()
