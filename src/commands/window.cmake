target_sources(talvoro_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/commands/window.cpp)
