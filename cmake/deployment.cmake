# The deployment's settings: one definition for the native build and the web build. The native code reads them
# from the generated header <deployment.hpp>; the web build takes the same cache values.
set(TALVORO_API_BASE_URL "https://api.talvoro.example" CACHE STRING
    "HTTPS base address of the interview service (health check, uploads, the web interface's API, self-update)")
set(TALVORO_OBJECT_STORAGE_DOMAIN "r2.cloudflarestorage.com" CACHE STRING
    "Object-storage domain whose subdomains receive presigned uploads")
set(TALVORO_SUPPORT_EMAIL "support@talvoro.example" CACHE STRING
    "Support address of the web interface's recording-failure alert (its mail link)")
set(TALVORO_UPDATE_PUBKEY "" CACHE STRING
    "Base64 (152 characters) of the minisign public-key file that signs updates; empty: every update is refused")

# They end up in the content-security policy and in URLs: only plain host names and paths pass.
if(NOT TALVORO_API_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "TALVORO_API_BASE_URL must be an https address (host, optional port and path), "
                        "not '${TALVORO_API_BASE_URL}'")
endif()
if(NOT TALVORO_OBJECT_STORAGE_DOMAIN MATCHES "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "TALVORO_OBJECT_STORAGE_DOMAIN must be a domain name, not '${TALVORO_OBJECT_STORAGE_DOMAIN}'")
endif()
if(NOT TALVORO_SUPPORT_EMAIL MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "TALVORO_SUPPORT_EMAIL must be a plain e-mail address, not '${TALVORO_SUPPORT_EMAIL}'")
endif()
if(TALVORO_UPDATE_PUBKEY)
    string(LENGTH "${TALVORO_UPDATE_PUBKEY}" pubkey_length)
    if(NOT pubkey_length EQUAL 152 OR NOT TALVORO_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
        message(FATAL_ERROR "TALVORO_UPDATE_PUBKEY must be the 152-character Base64 of a minisign public-key file")
    endif()
endif()

set(TALVORO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deployment.hpp.in ${TALVORO_GENERATED_DIR}/deployment.hpp @ONLY)
