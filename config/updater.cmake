# The self-update settings and the framework plugins that the program registers.
set(TALVORO_UPDATE_PUBKEY "" CACHE STRING
    "Base64 (152 characters) of the minisign public-key file that signs updates; empty: every update is refused")
if(TALVORO_UPDATE_PUBKEY)
    string(LENGTH "${TALVORO_UPDATE_PUBKEY}" _pubkey_length)
    if(NOT _pubkey_length EQUAL 152 OR NOT TALVORO_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
        message(FATAL_ERROR "TALVORO_UPDATE_PUBKEY must be the 152-character Base64 of a minisign public-key file")
    endif()
endif()

set(_updater_settings ${CMAKE_SOURCE_DIR}/config/updater_settings.cpp)
target_sources(talvoro_app PRIVATE ${_updater_settings} ${CMAKE_SOURCE_DIR}/src/lib/framework_plugins.cpp)
set_property(SOURCE ${_updater_settings} APPEND PROPERTY COMPILE_DEFINITIONS
    "TALVORO_UPDATE_PUBKEY=\"${TALVORO_UPDATE_PUBKEY}\"")
if(TALVORO_TEST_SETTINGS)
    set_property(SOURCE ${_updater_settings} APPEND PROPERTY COMPILE_DEFINITIONS TALVORO_TEST_SETTINGS=1)
endif()
target_link_libraries(talvoro_app PUBLIC kestrel_plugins)
