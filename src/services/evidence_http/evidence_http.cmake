# The evidence uploads' HTTP client; shared by the upload and evidence-file families, defined once.
include_guard(GLOBAL)
target_sources(talvoro_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/evidence_http.cpp)
target_link_libraries(talvoro_app PUBLIC CURL::libcurl)
