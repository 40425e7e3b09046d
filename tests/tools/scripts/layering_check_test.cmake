# The layering check against small source trees of its own: a tree that keeps the
# layers passes, and each kind of upward include fails with the file named.
#   cmake -DCHECK=<CheckLayering.cmake> -DWORK_DIR=<scratch folder> -P layering_check_test.cmake
function(write_tree root)
    file(REMOVE_RECURSE "${root}")
    file(WRITE "${root}/text/text.h" "#pragma once\n")
    file(WRITE "${root}/host/settings.h" "#pragma once\n#include \"text/text.h\"\n#include <QString>\n")
    file(WRITE "${root}/toolkit/window_toolkit.h" "#pragma once\n#include \"host/settings.h\"\n")
    file(WRITE "${root}/site/site_pages.h" "#pragma once\n#include \"text/text.h\"\n#include \"host/settings.h\"\n")
    file(WRITE "${root}/study/ui/study_window.h" "#pragma once\n#include \"toolkit/window_toolkit.h\"\n#include \"site/site_pages.h\"\n")
    file(WRITE "${root}/app/program.h" "#pragma once\n#include \"study/ui/study_window.h\"\n#include \"app/program.h\"\n")
endfunction()

function(expect_check root should_pass expected_text)
    execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${root} -P "${CHECK}"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(should_pass AND NOT result EQUAL 0)
        message(FATAL_ERROR "a tree that keeps the layers was refused:\n${err}")
    endif()
    if(NOT should_pass)
        if(result EQUAL 0)
            message(FATAL_ERROR "an upward include passed: ${expected_text}")
        endif()
        string(FIND "${err}" "${expected_text}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "the refusal does not name \"${expected_text}\":\n${err}")
        endif()
    endif()
endfunction()

set(root "${WORK_DIR}/layering")
write_tree("${root}")
expect_check("${root}" TRUE "")

# A lower library including the program on top.
write_tree("${root}")
file(APPEND "${root}/site/site_pages.h" "#include \"app/program.h\"\n")
expect_check("${root}" FALSE "site/site_pages.h includes \"app/program.h\": site may not use app")

# The toolkit naming a subsystem's window.
write_tree("${root}")
file(WRITE "${root}/toolkit/window_toolkit.cpp" "#include \"study/ui/study_window.h\"\n")
expect_check("${root}" FALSE "toolkit/window_toolkit.cpp includes \"study/ui/study_window.h\": toolkit may not use study/ui")

# A GUI-free core reaching for its own windows.
write_tree("${root}")
file(WRITE "${root}/study/shared_state.cpp" "  #  include \"study/ui/study_window.h\"\n")
expect_check("${root}" FALSE "study/shared_state.cpp includes \"study/ui/study_window.h\": study may not use study/ui")

# Siblings stay apart.
write_tree("${root}")
file(WRITE "${root}/services/notices.cpp" "#include \"site/site_pages.h\"\n")
expect_check("${root}" FALSE "services/notices.cpp includes \"site/site_pages.h\": services may not use site")

file(REMOVE_RECURSE "${root}")
