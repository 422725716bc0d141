# GLEW compiled from its release sources as a static library, for targets where
# the system has no GLEW package (the Windows cross build). FX_GLEW_SOURCE_DIR
# is an unpacked GLEW release: include/GL/glew.h and src/glew.c.
if(NOT EXISTS "${FX_GLEW_SOURCE_DIR}/src/glew.c" OR NOT EXISTS "${FX_GLEW_SOURCE_DIR}/include/GL/glew.h")
  message(FATAL_ERROR "FX_GLEW_SOURCE_DIR=${FX_GLEW_SOURCE_DIR} holds no GLEW release sources")
endif()
add_library(fx_glew STATIC "${FX_GLEW_SOURCE_DIR}/src/glew.c")
target_include_directories(fx_glew SYSTEM PUBLIC "${FX_GLEW_SOURCE_DIR}/include")
# GLEW_STATIC on both sides: no dllimport in users, no dllexport in the library,
# so the plug-in exports nothing of GLEW's.
target_compile_definitions(fx_glew PUBLIC GLEW_STATIC GLEW_NO_GLU)
# Third-party code: its warnings are not ours to fail the build on.
set_target_properties(fx_glew PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden
                                         COMPILE_WARNING_AS_ERROR OFF)
target_link_libraries(fx_glew PUBLIC OpenGL::GL)
add_library(GLEW::GLEW ALIAS fx_glew)
