# cmake -DRUN=wine-run.sh -DPREFIX=... -DARCH=win32|win64 -DHOST=callback_host.exe
#       -DMANAGER=callback_dsm.dll -DRECORDER=twain_32.dll -DTOOL=korvane-session.exe
#       -DSOURCE=importing_source.dll -DSESSION=file -P record_callback_host.cmake
# callback_host through the recorder under Wine: the host sees its own
# callback called and its records unchanged (or exits 1), and the session
# holds who made each call.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/wine-session-text.cmake)

# callback_host through the recorder with ARGN, recording to `file`.
function(run_callback_host file)
  set(ENV{KORVANE_RECORD_FILE} "Z:${file}")
  execute_process(COMMAND "${RUN}" --prefix "${PREFIX}" --arch "${ARCH}" "${HOST}" "Z:${RECORDER}" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "callback_host ${ARGN} failed (${status}): ${out}${err}")
  endif()
endfunction()

# With "reload" the host unloads the manager and loads it again, which
# Windows really does: the second session goes beside the first.
get_filename_component(folder "${SESSION}" DIRECTORY)
get_filename_component(stem "${SESSION}" NAME_WE)
set(second "${folder}/${stem}-2.korvane-session")
file(REMOVE "${SESSION}" "${second}")
set(ENV{KORVANE_RECORD_DSM} "Z:${MANAGER}")
run_callback_host("${SESSION}" reload)
wine_session_text("${SESSION}" text)
wine_session_text("${second}" again)
if(NOT again MATCHES "MSG_OPENDSM: TWRC_SUCCESS" OR NOT again MATCHES "MSG_CLOSEDSM: TWRC_SUCCESS")
  message(FATAL_ERROR "the second session lacks its calls:\n${again}")
endif()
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

# The source's call from a DLL that imports the manager by name: the
# loader binds it to the recorder, loaded under that name first.
set(imported "${folder}/${stem}-imported.korvane-session")
file(REMOVE "${imported}")
run_callback_host("${imported}" import "Z:${SOURCE}")
wine_session_text("${imported}" text)
if(NOT text MATCHES "DAT_NULL / MSG_XFERREADY: TWRC_SUCCESS \\([0-9]+ us\\)  \\[the source's own call\\]")
  message(FATAL_ERROR "the importing source's call was not recorded:\n${text}")
endif()

# A host that exits without closing: the system ends the writer's thread
# before the module's detach, which completes the session from there.
set(unclosed "${folder}/${stem}-noclose.korvane-session")
file(REMOVE "${unclosed}")
run_callback_host("${unclosed}" noclose)
wine_session_text("${unclosed}" text)
if(NOT text MATCHES "DAT_NULL / MSG_XFERREADY: TWRC_SUCCESS \\([0-9]+ us\\)  \\[the source's own call\\]" OR
   text MATCHES "MSG_CLOSEDSM")
  message(FATAL_ERROR "the session of a host that never closed is not whole:\n${text}")
endif()
