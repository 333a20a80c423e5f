target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/advanced_window.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/window_monitor/window_monitor_state.cpp)
