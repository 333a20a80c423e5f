# The language servers installed beside the program, so the launch table takes them before anything on the
# search path: the npm packages of scripts/language-servers (from its committed lock) in
# <build>/resources/language-servers/node_modules, and `node` linked as <build>/node.
find_program(TALVORO_NODE node)
find_program(TALVORO_NPM npm)
set(TALVORO_LANGUAGE_SERVERS_DIR ${CMAKE_BINARY_DIR}/resources/language-servers)

if(TALVORO_NODE)
    file(CREATE_LINK ${TALVORO_NODE} ${CMAKE_BINARY_DIR}/node SYMBOLIC)
else()
    message(WARNING "node not found: the bundled TypeScript language server cannot run")
endif()

if(TALVORO_NPM)
    set(ls_source ${CMAKE_SOURCE_DIR}/scripts/language-servers)
    set(ls_stamp ${TALVORO_LANGUAGE_SERVERS_DIR}/node_modules/.talvoro-installed)
    add_custom_command(
        OUTPUT ${ls_stamp}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVORO_LANGUAGE_SERVERS_DIR}
        COMMAND ${CMAKE_COMMAND} -E copy ${ls_source}/package.json ${ls_source}/package-lock.json ${ls_source}/.npmrc
            ${TALVORO_LANGUAGE_SERVERS_DIR}
        COMMAND ${TALVORO_NPM} ci --no-audit --no-fund --loglevel=error
        COMMAND ${CMAKE_COMMAND} -E touch ${ls_stamp}
        WORKING_DIRECTORY ${TALVORO_LANGUAGE_SERVERS_DIR}
        DEPENDS ${ls_source}/package.json ${ls_source}/package-lock.json ${ls_source}/.npmrc
        COMMENT "Installing the bundled language servers (npm ci)"
        VERBATIM)
    add_custom_target(language_servers ALL DEPENDS ${ls_stamp})
else()
    message(WARNING "npm not found: the bundled language servers are not installed")
endif()
