# The screen-capture facility: X11 monitors and pixels, composite frames, JPEG and data URLs.
# Included by every family that captures; defined once.
include_guard(GLOBAL)
add_library(talvoro_capture
    ${CMAKE_CURRENT_LIST_DIR}/image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_capture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/composite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data_url.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resample.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screen_source.cpp
    ${CMAKE_CURRENT_LIST_DIR}/first_screen.cpp
)
target_include_directories(talvoro_capture PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(talvoro_capture
    PUBLIC kestrel fmt::fmt
    PRIVATE PkgConfig::XCB PkgConfig::TURBOJPEG PkgConfig::SODIUM)
target_link_libraries(talvoro_app PUBLIC talvoro_capture)
