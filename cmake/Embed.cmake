# talvane_embed(<out-var> <input> <symbol>): a generated source that carries
# <input>'s bytes as `extern const unsigned char <symbol>[]` and
# `<symbol>_size`.
function(talvane_embed out_var input symbol)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake"
    COMMENT "Embedding ${input}"
    VERBATIM)
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()
