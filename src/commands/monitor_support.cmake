# Helpers shared by the filesystem and browser families; included by both, added once.
if(NOT TALVORO_MONITOR_SUPPORT_ADDED)
    set(TALVORO_MONITOR_SUPPORT_ADDED ON)
    target_sources(talvoro_app PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/services/temp_folder/temp_folder.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/services/fs_watch/user_dirs.cpp
    )
endif()
