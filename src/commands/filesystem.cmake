# File-system monitor: an inotify watcher on a thread of its own; violations go to the page as events.
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/filesystem.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/fs_watch/fs_monitor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/fs_watch/inotify_watcher.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/monitor_support.cmake)
