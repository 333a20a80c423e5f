# Runs cmake/check_web_entry.cmake on small pages and checks its verdicts: ctest -R web_entry_check.
set(check ${SOURCE_DIR}/cmake/check_web_entry.cmake)
set(dir ${WORK_DIR}/web_entry_check)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})

set(head "<!doctype html><html><head><title>Talvoro</title>")
set(tail "</head><body><div id=\"root\"></div></body></html>")
# name | verdict | what the page holds (no semicolons: they split a CMake list)
set(cases
    "built|ok|<script type=\"module\" crossorigin src=\"/assets/index-1.js\"></script><link rel=\"stylesheet\" href=\"/assets/index-1.css\">"
    "src_on_a_new_line|ok|<script type=\"module\"\n  src=\"/a.js\"></script>"
    "commented_out|ok|<!-- <script>alert(1)</script> <style></style> -->"
    "inline_module|fail|<script type=\"module\">import \"/a.js\"</script>"
    "inline_upper_case|fail|<SCRIPT>window.x = 1</SCRIPT>"
    "data_src_only|fail|<script data-src=\"/a.js\">1</script>"
    "style_element|fail|<style>body { margin: 0 }</style>"
    "style_with_media|fail|<STYLE media=\"all\"></STYLE>"
)
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 want)
    list(GET parts 2 body)
    file(WRITE ${dir}/${name}.html "${head}${body}${tail}")
    execute_process(COMMAND ${CMAKE_COMMAND} -DINDEX=${dir}/${name}.html -P ${check}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 0)
        set(got ok)
    else()
        set(got fail)
    endif()
    if(NOT got STREQUAL want)
        list(APPEND failures "${name}: wanted ${want}, got ${got} ${err}")
    # CMake wraps the message at its line width.
    elseif(got STREQUAL fail AND NOT err MATCHES "holds[ \n]+(an[ \n]+inline[ \n]+script|a[ \n]+style[ \n]+element)")
        list(APPEND failures "${name}: the refusal does not say what is wrong: ${err}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DINDEX=${dir}/missing.html -P ${check} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "made[ \n]+no")
    list(APPEND failures "missing page: accepted or unclear (${err})")
endif()

if(failures)
    list(JOIN failures "\n" failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "all entry-page cases as expected")
