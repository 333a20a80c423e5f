# Browser-history scanner: private copies of the Chrome and Firefox databases, read with SQLite.
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/browser.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/browser_history/history_db.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/browser_history/history_records.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/browser_history/scanner.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/browser_history/scratch_dir.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/browser_history/suspicious.cpp
)
target_link_libraries(talvoro_app PUBLIC PkgConfig::SQLITE)
include(${CMAKE_CURRENT_LIST_DIR}/monitor_support.cmake)
