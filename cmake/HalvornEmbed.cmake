# halvorn_embed(<target> NAMESPACE <ns> FILES <file>...)
# Compiles files (usually made by a generator earlier in the build) into a static
# library as named byte arrays, JUCE BinaryData style: for "logo.png" the header
# <ns>.h declares `ns::logo_png` and `ns::logo_pngSize`. The bytes go in through
# the assembler's .incbin, which keeps multi-megabyte pictures cheap to compile.
set(HALVORN_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake")

function(halvorn_embed target)
    cmake_parse_arguments(E "" "NAMESPACE" "FILES" ${ARGN})
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${target}")
    add_custom_command(
        OUTPUT "${out}/${E_NAMESPACE}.h" "${out}/${E_NAMESPACE}.cpp"
        COMMAND ${CMAKE_COMMAND} -DNAMESPACE=${E_NAMESPACE} "-DFILES=${E_FILES}" -DOUT=${out}
                -P "${HALVORN_EMBED_SCRIPT}"
        DEPENDS ${E_FILES} "${HALVORN_EMBED_SCRIPT}"
        COMMENT "Embedding ${E_NAMESPACE}"
        VERBATIM)
    add_library(${target} STATIC "${out}/${E_NAMESPACE}.cpp" "${out}/${E_NAMESPACE}.h")
    set_source_files_properties("${out}/${E_NAMESPACE}.cpp" PROPERTIES OBJECT_DEPENDS "${E_FILES}")
    target_include_directories(${target} PUBLIC "${out}")
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
