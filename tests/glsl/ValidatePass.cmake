# Script mode: -DDUMP=<fx_dump_main_program> -DVALIDATOR=<glslangValidator>
#              -DSRC=<pass .glsl> -DSTAGE=<vert|frag> -DOUT=<file>
# Writes one pass program as the passes build it and validates it.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND "${DUMP}" --pass ${STAGE} "${SRC}" "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writing ${SRC} as its pass builds it failed (${rc})")
endif()
execute_process(COMMAND "${VALIDATOR}" -S ${STAGE} "${OUT}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SRC} does not validate:\n${out}")
endif()
