# Global-shortcut monitor: key grabs on the X11 root window, served by a thread of their own.
pkg_check_modules(XCB_KEYSYMS REQUIRED IMPORTED_TARGET GLOBAL xcb-keysyms)
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/shortcuts.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/hotkeys/hotkey.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/hotkeys/hotkey_manager.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/x11/x11_errors.cpp
)
target_link_libraries(talvoro_app PUBLIC PkgConfig::XCB PkgConfig::XCB_KEYSYMS)
