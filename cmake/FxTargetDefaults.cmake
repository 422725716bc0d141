# Compiler settings every target of the project shares.
if(MSVC)
  set(FX_WARNINGS /W4)
else()
  set(FX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow)
endif()

# GCC's "undefined" leaves out float-cast-overflow: a host float beyond the
# range of int converted without a clamp would go unreported without it.
set(FX_SANITIZE_FLAGS -fsanitize=undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)

function(fx_target_defaults t)
  target_compile_features(${t} PUBLIC cxx_std_17)
  set_target_properties(${t} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${t} PRIVATE ${FX_WARNINGS})
  # Never a module: a plug-in carrying sanitizer code only loads into a process
  # whose executable brought the runtime first, which no host does.
  get_target_property(type ${t} TYPE)
  if(FX_SANITIZE AND NOT type STREQUAL "MODULE_LIBRARY")
    target_compile_options(${t} PRIVATE ${FX_SANITIZE_FLAGS})
    target_link_options(${t} PUBLIC ${FX_SANITIZE_FLAGS})
  endif()
endfunction()
