# Embeds every file under a folder into a target, as an asset table looked up by relative path.
# The bytes go in with the assembler's .incbin, so large bundles cost no compile time.
function(talvoro_embed_assets target folder)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*)
    list(SORT files)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp)
    set(asm "")
    set(table "")
    set(i 0)
    foreach(rel IN LISTS files)
        set(abs ${folder}/${rel})
        string(APPEND asm "    \".balign 16\\n\"\n    \"talvoro_asset_${i}_begin:\\n\"\n    \".incbin \\\"${abs}\\\"\\n\"\n    \"talvoro_asset_${i}_end:\\n\"\n")
        string(APPEND table "    {\"${rel}\", talvoro_asset_${i}_begin, talvoro_asset_${i}_end},\n")
        string(APPEND decls "extern \"C\" const unsigned char talvoro_asset_${i}_begin[];\nextern \"C\" const unsigned char talvoro_asset_${i}_end[];\n")
        math(EXPR i "${i} + 1")
    endforeach()
    file(CONFIGURE OUTPUT ${out} CONTENT "// Generated: the embedded web assets.
#include \"config/embedded_assets.hpp\"

__asm__(\".section .rodata\\n\"
${asm}    \".previous\\n\");

${decls}
namespace talvoro::assets {
const std::vector<EmbeddedFile>& all() {
    static const std::vector<EmbeddedFile> files = {
${table}    };
    return files;
}
}  // namespace talvoro::assets
" @ONLY)
    target_sources(${target} PRIVATE ${out})
    set_property(SOURCE ${out} APPEND PROPERTY OBJECT_DEPENDS ${files_abs})
    foreach(rel IN LISTS files)
        set_property(SOURCE ${out} APPEND PROPERTY OBJECT_DEPENDS ${folder}/${rel})
    endforeach()
endfunction()
