# Clipboard monitor: reads the X11 CLIPBOARD selection over its own xcb connection.
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/clipboard.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/clipboard/content_digest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/clipboard/x11_clipboard.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/x11/x11_errors.cpp
)
target_link_libraries(talvoro_app PUBLIC PkgConfig::XCB PkgConfig::SODIUM)
