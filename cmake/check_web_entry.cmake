# Run as a script (-DINDEX=<built index.html>) after the web build. The entry page may hold no inline script and
# no style element: the asset step gives such elements a nonce, and a nonce in style-src makes the webview
# ignore 'unsafe-inline', which would refuse every style Emotion inserts at run time.
if(NOT EXISTS "${INDEX}")
    message(FATAL_ERROR "the web build made no ${INDEX}")
endif()
file(READ "${INDEX}" page)
string(TOLOWER "${page}" page)
# Comments are not elements.
string(REGEX REPLACE "<!--([^-]|-[^-]|--[^>])*-->" "" page "${page}")

set(problems "")
string(REGEX MATCHALL "<script([ \t\r\n/][^>]*)?>" scripts "${page}")
foreach(tag IN LISTS scripts)
    if(NOT tag MATCHES "[ \t\r\n]src[ \t\r\n]*=")
        list(APPEND problems "an inline script (${tag})")
    endif()
endforeach()
if(page MATCHES "<style([ \t\r\n/>])")
    list(APPEND problems "a style element")
endif()

if(problems)
    list(JOIN problems ", " problems)
    message(FATAL_ERROR "${INDEX} holds ${problems}: load scripts and styles from files instead")
endif()
