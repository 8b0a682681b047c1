# cmake -DRUN=wine-run.sh -DPREFIX=... -DARCH=win32|win64 -DHOST=callback_host.exe
#       -DMANAGER=callback_dsm.dll -DRECORDER=twain_32.dll -DTOOL=korvane-session.exe
#       -DSESSION=file -P record_callback_host.cmake
# callback_host through the recorder under Wine: the host sees its own
# callback called and its records unchanged (or exits 1), and the session
# holds who made each call.
file(REMOVE "${SESSION}")
set(ENV{KORVANE_RECORD_FILE} "Z:${SESSION}")
set(ENV{KORVANE_RECORD_DSM} "Z:${MANAGER}")
execute_process(COMMAND "${RUN}" --prefix "${PREFIX}" --arch "${ARCH}" "${HOST}" "Z:${RECORDER}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "callback_host failed (${status}): ${out}${err}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/wine-session-text.cmake)
wine_session_text("${SESSION}" text)
foreach(wanted
        "DAT_ENTRYPOINT / MSG_GET: TWRC_SUCCESS"
        "DSM_Entry, DSM_MemAllocate, DSM_MemFree, DSM_MemLock, DSM_MemUnlock"
        "\"Callback Host\" \\(1\\) -> manager  DG_CONTROL / DAT_IDENTITY / MSG_OPENDS: TWRC_SUCCESS"
        "DAT_CALLBACK / MSG_REGISTER_CALLBACK: TWRC_SUCCESS"
        "a callback, RefCon 7"
        "DAT_NULL / MSG_XFERREADY: TWRC_SUCCESS \\([0-9]+ us\\)  \\[the manager calling the host's callback\\]"
        "DAT_NULL / MSG_XFERREADY: TWRC_SUCCESS \\([0-9]+ us\\)  \\[the source's own call\\]"
        "DAT_PARENT / MSG_CLOSEDSM: TWRC_SUCCESS")
  if(NOT text MATCHES "${wanted}")
    message(FATAL_ERROR "the session lacks ${wanted}:\n${text}")
  endif()
endforeach()
