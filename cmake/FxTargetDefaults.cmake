# Compiler settings every target of the project shares.
if(MSVC)
  set(FX_WARNINGS /W4)
else()
  set(FX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow)
endif()

function(fx_target_defaults t)
  target_compile_features(${t} PUBLIC cxx_std_17)
  set_target_properties(${t} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${t} PRIVATE ${FX_WARNINGS})
  if(FX_SANITIZE)
    # float-cast-overflow is not part of "undefined" in GCC: a float beyond int range converted
    # to int goes unreported without it.
    target_compile_options(${t} PRIVATE -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer)
    target_link_options(${t} PUBLIC -fsanitize=address,undefined,float-cast-overflow)
  endif()
endfunction()
