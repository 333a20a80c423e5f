# The generic_lsp family: the generic language-server manager's commands and the TypeScript compatibility commands.
target_sources(talvoro_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/commands/generic_lsp.cpp)
