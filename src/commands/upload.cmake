# The upload family: the upload worker and its commands, over the evidence HTTP client.
include(${CMAKE_CURRENT_LIST_DIR}/../services/capture/capture.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../services/evidence_http/evidence_http.cmake)
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/upload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload_pass.cpp
)
