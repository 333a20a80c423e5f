# The deployment's settings: one definition for the native build and the web build. The native code reads them
# from the generated header <deployment.hpp>; the web build (web/CMakeLists.txt) takes the same cache values.
set(TALVORO_API_BASE_URL "https://api.talvoro.example" CACHE STRING
    "HTTPS base address of the interview service (health check, uploads, the web interface's API, self-update)")
set(TALVORO_OBJECT_STORAGE_DOMAIN "r2.cloudflarestorage.com" CACHE STRING
    "Object-storage domain whose subdomains receive presigned uploads")
set(TALVORO_SUPPORT_EMAIL "support@talvoro.example" CACHE STRING
    "Support address of the web interface's recording-failure alert (its mail link)")
set(TALVORO_UPDATE_PUBKEY "" CACHE STRING
    "Base64 (152 characters) of the minisign public-key file that signs updates; empty: every update is refused")
# The web interface's own addresses and the development sign-in's identity (web build only).
set(TALVORO_DOCS_URL "https://docs.talvoro.example" CACHE STRING
    "HTTPS address of the documentation and help, opened by the sign-in screen's help link")
set(TALVORO_SITE_URL "https://www.talvoro.example" CACHE STRING
    "HTTPS address of the maker's web site; the consent link opens its /test-privacy-policy page")
set(TALVORO_DEV_EMAIL "dev.candidate@talvoro.example" CACHE STRING
    "E-mail address the development sign-in fills in")
set(TALVORO_DEV_NAME "Development Candidate" CACHE STRING "Full name the development sign-in fills in")

# They end up in the content-security policy and in URLs: only plain host names and paths pass.
if(NOT TALVORO_API_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "TALVORO_API_BASE_URL must be an https address (host, optional port and path), "
                        "not '${TALVORO_API_BASE_URL}'")
endif()
if(NOT TALVORO_DOCS_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "TALVORO_DOCS_URL must be an https address (host, optional port and path), "
                        "not '${TALVORO_DOCS_URL}'")
endif()
if(NOT TALVORO_SITE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~-]+)*$")
    message(FATAL_ERROR "TALVORO_SITE_URL must be an https address without a trailing slash, "
                        "not '${TALVORO_SITE_URL}'")
endif()
if(NOT TALVORO_DEV_EMAIL MATCHES "^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "TALVORO_DEV_EMAIL must be a plain e-mail address, not '${TALVORO_DEV_EMAIL}'")
endif()
if(NOT TALVORO_DEV_NAME MATCHES "^[A-Za-z][A-Za-z .'-]*$")
    message(FATAL_ERROR "TALVORO_DEV_NAME must be a plain name (letters, blanks, dots, apostrophes, hyphens), "
                        "not '${TALVORO_DEV_NAME}'")
endif()
if(NOT TALVORO_OBJECT_STORAGE_DOMAIN MATCHES "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "TALVORO_OBJECT_STORAGE_DOMAIN must be a domain name, not '${TALVORO_OBJECT_STORAGE_DOMAIN}'")
endif()
if(NOT TALVORO_SUPPORT_EMAIL MATCHES "^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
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
