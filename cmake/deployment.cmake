# The deployment's settings: one definition for the native build and the web build. The native code reads them
# from the generated header <deployment.hpp>; the web build takes the same cache values.
set(TALVORO_API_BASE_URL "https://api.talvoro.example" CACHE STRING
    "HTTPS base address of the interview service (health check, uploads, the web interface's API, self-update)")
set(TALVORO_OBJECT_STORAGE_DOMAIN "r2.cloudflarestorage.com" CACHE STRING
    "Object-storage domain whose subdomains receive presigned uploads")
# The secret half of the default key was never kept: no update verifies until a deployment sets its own key.
set(TALVORO_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDdGOEJDOTVGRUQwRDhBNTUKUldSVmlnM3RYOG1MZitQME1kQjlhcVd1ZEx2VUNTWjU1anBYUkEyOUF6cEpIR2NnWGZWcVRaTy8K"
    CACHE STRING "Update-signing public key: Base64 of the two-line minisign public-key file")

# They end up in the content-security policy and in URLs: only plain host names and paths pass.
if(NOT TALVORO_API_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "TALVORO_API_BASE_URL must be an https address (host, optional port and path), "
                        "not '${TALVORO_API_BASE_URL}'")
endif()
if(NOT TALVORO_OBJECT_STORAGE_DOMAIN MATCHES "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "TALVORO_OBJECT_STORAGE_DOMAIN must be a domain name, not '${TALVORO_OBJECT_STORAGE_DOMAIN}'")
endif()
string(LENGTH "${TALVORO_UPDATER_PUBKEY}" pubkey_length)
if(NOT pubkey_length EQUAL 152 OR NOT TALVORO_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "TALVORO_UPDATER_PUBKEY must be the 152 Base64 characters of a minisign public-key file")
endif()

set(TALVORO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deployment.hpp.in ${TALVORO_GENERATED_DIR}/deployment.hpp @ONLY)
