include(${CMAKE_CURRENT_LIST_DIR}/../services/capture/capture.cmake)
target_sources(talvoro_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/native_capture.cpp ${CMAKE_CURRENT_LIST_DIR}/capture_loop.cpp)
