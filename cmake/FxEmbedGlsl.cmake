# Turns GLSL files into byte arrays compiled into a target, so shader texts
# live in .glsl files yet ship inside the library (no files to install, no
# literal-length limits, no delimiter clashes).
#
#   fx_embed_glsl(<target> shaders/glsl/parts/common.glsl ...)
#
# Each file becomes `extern const char kGlsl_<name>[];` (NUL-terminated),
# where <name> is the file name without extension.
function(fx_embed_glsl target)
  foreach(src IN LISTS ARGN)
    get_filename_component(name "${src}" NAME_WE)
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/glsl/${name}.cpp")
    add_custom_command(OUTPUT "${out}" DEPENDS "${abs}" "${PROJECT_SOURCE_DIR}/cmake/GlslToCpp.cmake"
      COMMAND "${CMAKE_COMMAND}" -DIN=${abs} -DOUT=${out} -DNAME=${name}
              -P "${PROJECT_SOURCE_DIR}/cmake/GlslToCpp.cmake"
      COMMENT "Embedding ${name}.glsl" VERBATIM)
    target_sources(${target} PRIVATE "${out}")
  endforeach()
endfunction()
