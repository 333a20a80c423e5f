# The interview service's base address is a deployment setting (cmake/deployment.cmake); its lookup is compiled
# per executable (config/config.cmake).
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/network.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/http_probe/http_probe.cpp
)
target_link_libraries(talvoro_app PUBLIC CURL::libcurl)
