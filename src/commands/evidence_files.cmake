# The evidence-file family: the evidence store and folder, one PUT of a stored item, the clean-up.
include(${CMAKE_CURRENT_LIST_DIR}/../services/evidence_http/evidence_http.cmake)
target_sources(talvoro_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/evidence_files.cpp)
