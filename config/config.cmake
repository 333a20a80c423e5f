# The application configuration and the two executables' variants. Included by src/CMakeLists.txt.

# The policy builder: used by the context (in the application library) and by the testing variant.
add_library(talvoro_config_policy ${CMAKE_CURRENT_LIST_DIR}/policy.cpp)
target_include_directories(talvoro_config_policy PUBLIC ${CMAKE_SOURCE_DIR})

target_sources(talvoro_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/context.cpp ${CMAKE_CURRENT_LIST_DIR}/capabilities.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_settings.cpp)
target_include_directories(talvoro_app PUBLIC ${TALVORO_GENERATED_DIR})
target_link_libraries(talvoro_app PUBLIC talvoro_config_policy)

include(${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake)

# The web interface both executables carry: what the web build (web/CMakeLists.txt) writes in this build tree.
set(TALVORO_WEB_FOLDER ${TALVORO_WEB_DIST_DIR})
if(NOT TALVORO_WEB_FOLDER)
    message(FATAL_ERROR "the executables embed the web interface, but the web build names no folder: "
                        "web/ must be added before src/")
endif()
# The web build writes its folder and then its stamp file: the table is made again after every web build.
set(TALVORO_WEB_DEPENDS "")
if(TALVORO_WEB_DIST_DIR AND TALVORO_WEB_FOLDER STREQUAL TALVORO_WEB_DIST_DIR)
    set(TALVORO_WEB_DEPENDS talvoro_web ${TALVORO_WEB_DIST_DIR}.stamp)
endif()

# A variant: what one executable does differently (config/build_variant.hpp). The application library leaves
# these symbols to it, so every program that links talvoro_app links exactly one variant after it.
function(talvoro_variant name source)
    cmake_parse_arguments(V "TEST_SETTINGS" "" "ROOTS;EXCLUDE;DEPENDS" ${ARGN})
    add_library(${name} ${CMAKE_SOURCE_DIR}/config/${source}
        ${CMAKE_SOURCE_DIR}/src/services/service_address/service_address.cpp
        ${CMAKE_SOURCE_DIR}/config/updater_settings.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src ${TALVORO_GENERATED_DIR})
    target_link_libraries(${name} PUBLIC kestrel talvoro_config_policy)
    if(V_TEST_SETTINGS)
        target_compile_definitions(${name} PRIVATE TALVORO_TEST_SETTINGS=1)
    endif()
    talvoro_embed_assets(${name} FUNCTION talvoro::embedded_web_assets ROOTS ${V_ROOTS} EXCLUDE ${V_EXCLUDE}
        DEPENDS ${TALVORO_WEB_DEPENDS} ${V_DEPENDS})
endfunction()

# Shipped: the web interface only, no source maps, no test pages.
talvoro_variant(talvoro_variant_shipped variant_shipped.cpp ROOTS ${TALVORO_WEB_FOLDER} EXCLUDE "*.map")
# Testing: the same, with source maps, plus the developer pages, the end-to-end tests' own pages, the built
# test-only pages of the web interface (web/test-apps) and, with the web build, the media harness page.
set(TALVORO_TEST_PAGE_ROOTS ${CMAKE_SOURCE_DIR}/web/test-pages ${CMAKE_SOURCE_DIR}/tests/e2e/pages
    ${TALVORO_WEB_TEST_APPS_DIR})
set(TALVORO_TEST_PAGE_DEPENDS talvoro_web_test_apps ${TALVORO_WEB_TEST_APPS_STAMP})
if(TALVORO_WEB_HARNESS_DIR)
    list(APPEND TALVORO_TEST_PAGE_ROOTS ${TALVORO_WEB_HARNESS_DIR})
    list(APPEND TALVORO_TEST_PAGE_DEPENDS talvoro_web_harness ${TALVORO_WEB_HARNESS_STAMP})
endif()
talvoro_variant(talvoro_variant_testing variant_testing.cpp TEST_SETTINGS
    ROOTS ${TALVORO_WEB_FOLDER} ${TALVORO_TEST_PAGE_ROOTS} DEPENDS ${TALVORO_TEST_PAGE_DEPENDS})
