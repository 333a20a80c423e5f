# Embedded web assets, made at build time by kestrel-embed (kestrel/tools): every file under the roots, Brotli-
# compressed into a table with the policy's script hashes and nonce places, compiled into <target>.
#
#   talvoro_embed_assets(<target> FUNCTION <ns::name> ROOTS <dir>... [EXCLUDE <glob>...] [DEPENDS <file|target>...])
#
# One table per target. FUNCTION names the generated `const kestrel::EmbeddedTable& ns::name()`. The folders are listed when the step
# runs, not when CMake configures, and a depfile brings the step back whenever a file in them changes, appears
# or goes. A folder that another build step writes must be named in DEPENDS by that step's output (a stamp file):
# a target name alone only orders the two steps.
function(talvoro_embed_assets target)
    cmake_parse_arguments(E "" "FUNCTION" "ROOTS;EXCLUDE;DEPENDS" ${ARGN})
    if(NOT E_FUNCTION OR NOT E_ROOTS)
        message(FATAL_ERROR "talvoro_embed_assets: FUNCTION and ROOTS are required")
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target})
    set(args --function ${E_FUNCTION} --out-cpp ${out}.cpp --out-blob ${out}.br --depfile ${out}.d)
    foreach(root IN LISTS E_ROOTS)
        list(APPEND args --root ${root})
    endforeach()
    foreach(glob IN LISTS E_EXCLUDE)
        list(APPEND args --exclude ${glob})
    endforeach()
    add_custom_command(
        OUTPUT ${out}.cpp ${out}.br
        COMMAND kestrel-embed ${args}
        DEPENDS kestrel-embed ${E_DEPENDS}
        DEPFILE ${out}.d
        COMMENT "Embedding web assets for ${E_FUNCTION}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out}.cpp)
    # The table includes the blob with .incbin: a changed blob recompiles it.
    set_source_files_properties(${out}.cpp PROPERTIES OBJECT_DEPENDS ${out}.br)
    target_link_libraries(${target} PRIVATE kestrel)
endfunction()
