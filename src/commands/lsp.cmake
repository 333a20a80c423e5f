# The lsp family: the TypeScript language-server manager's commands.
target_sources(talvoro_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/commands/lsp.cpp)
