# Included by the -P scripts that read a session recorded under Wine:
# wine_session_text(FILE OUT) runs korvane-session (TOOL) on FILE through
# wine-run.sh (RUN, PREFIX, ARCH) and sets OUT to what it printed; a
# session it refuses fails the script.
function(wine_session_text file out)
  execute_process(COMMAND "${RUN}" --prefix "${PREFIX}" --arch "${ARCH}" "${TOOL}" "Z:${file}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "korvane-session refused ${file} (${status}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
