# The evidence family: violation screenshots queued for upload, the recording markers and the evidence report.
include(${CMAKE_CURRENT_LIST_DIR}/../services/capture/capture.cmake)
target_sources(talvoro_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/evidence.cpp)
