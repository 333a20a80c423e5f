# The idle family: idle time from the X screen-saver extension, checked once a second.
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/idle.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/idle/idle_time.cpp
)
target_link_libraries(talvoro_app PUBLIC PkgConfig::X11)
