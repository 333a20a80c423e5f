# The WebSocket proxy's commands: start, stop, status and ping of the local language-server endpoint.
target_sources(talvoro_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/commands/websocket_lsp.cpp
)
