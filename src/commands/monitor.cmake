# The monitor family: prohibited-process scan, process list, monitoring loop, display-configuration check;
# and the /proc system-information probe it shares with the heartbeat.
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/monitor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/monitor_debug.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/monitor_loop.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/monitor_rules.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/system_info/proc_probe.cpp
)
