target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/auth.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/interview_code.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/token_info.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/keyring/secret_entry.cpp
)
target_link_libraries(talvoro_app PUBLIC PkgConfig::LIBSECRET PkgConfig::SODIUM)
