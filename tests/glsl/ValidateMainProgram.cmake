# Script mode: -DDUMP=<fx_dump_main_program> -DVALIDATOR=<glslangValidator> -DOUT_DIR=<dir>
# Writes the composed main-pass program and validates both of its stages.
file(MAKE_DIRECTORY "${OUT_DIR}")
set(frag "${OUT_DIR}/main_program.frag")
set(vert "${OUT_DIR}/main_program.vert")
execute_process(COMMAND "${DUMP}" "${frag}" "${vert}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writing the main-pass program failed (${rc})")
endif()
foreach(pair "frag;${frag}" "vert;${vert}")
  list(GET pair 0 stage)
  list(GET pair 1 file)
  execute_process(COMMAND "${VALIDATOR}" -S ${stage} "${file}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${file} does not validate:\n${out}")
  endif()
endforeach()
# Both stages declare maxUV; linking them checks the declarations agree.
execute_process(COMMAND "${VALIDATOR}" -l "${vert}" "${frag}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the main-pass program does not link:\n${out}")
endif()
