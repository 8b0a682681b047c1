# cmake -DTOOL=korvane-session.exe -DRUN=wine-run.sh -DPREFIX=... -DARCH=win32|win64
#       -DDIR=folder -DSESSIONS=a;b -P read_recorded_sessions.cmake
# Each session recorded under Wine is whole (it has its end record) and
# reads back: korvane-session prints it, and it holds the manager's calls.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/wine-session-text.cmake)
foreach(name ${SESSIONS})
  set(file "${DIR}/${name}.korvane-session")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${name}: no session was recorded (${file})")
  endif()
  wine_session_text("${file}" text)
  if(NOT text MATCHES "DAT_PARENT / MSG_OPENDSM: TWRC_SUCCESS" OR NOT text MATCHES "MSG_CLOSEDSM: TWRC_SUCCESS")
    message(FATAL_ERROR "${name}: the session lacks the manager's opening or closing:\n${text}")
  endif()
  if(name STREQUAL "Acquisitions" AND NOT text MATCHES "DAT_IMAGEMEMXFER / MSG_GET: TWRC_XFERDONE")
    message(FATAL_ERROR "${name}: the session holds no whole page:\n${text}")
  endif()
  if(name STREQUAL "KorvaneScan")
    if(EXISTS "${DIR}/refused.korvane-session")
      message(FATAL_ERROR "a refused --record left its empty session file behind")
    endif()
    # Recording changes nothing korvane-scan writes.
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${DIR}/page.pgm" "${DIR}/plain.pgm"
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "the page scanned with --record differs from the page scanned without")
    endif()
  endif()
  string(LENGTH "${text}" size)
  message(STATUS "${name}: ${size} characters of session read back")
endforeach()
