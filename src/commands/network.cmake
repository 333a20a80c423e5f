# The interview service's base address; tests may override it only in builds made with TALVORO_TEST_SETTINGS.
set(TALVORO_API_BASE_URL "https://api.talvoro.example" CACHE STRING "HTTPS base address of the interview service")
option(TALVORO_TEST_SETTINGS "Read test-only settings (TALVORO_TEST_API_BASE_URL) from the environment" OFF)
if(NOT TALVORO_API_BASE_URL MATCHES "^https://[^/]+")
    message(FATAL_ERROR "TALVORO_API_BASE_URL must be an https address, not '${TALVORO_API_BASE_URL}'")
endif()

target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/network.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/http_probe/http_probe.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/service_address/service_address.cpp
)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/services/service_address/service_address.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS "TALVORO_API_BASE_URL=\"${TALVORO_API_BASE_URL}\"")
if(TALVORO_TEST_SETTINGS)
    set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/services/service_address/service_address.cpp APPEND PROPERTY
        COMPILE_DEFINITIONS TALVORO_TEST_SETTINGS=1)
endif()
target_link_libraries(talvoro_app PUBLIC CURL::libcurl)
