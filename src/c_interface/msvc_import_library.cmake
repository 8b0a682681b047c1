# cmake -DEXPORTS=linker.def -DDEF=KorvaneC.def -DLIB=Korvane.lib
#       -DMACHINE=i386|i386:x86-64 -DDLLTOOL=llvm-dlltool -DDLL=Korvane.dll
#       -P msvc_import_library.cmake
#
# Keeps the C functions of the linker's export list (the C++ classes need
# the MinGW runtime and stay with Korvane.dll.a) and makes Korvane.lib of
# them. On 32-bit the .def names them with their stdcall decoration
# (korvane_enable@8): a Visual Studio host refers to _korvane_enable@8, and
# llvm-dlltool -k imports that by the plain name the DLL exports.
file(STRINGS "${EXPORTS}" lines)
set(names)
foreach(line ${lines})
  # "korvane_enable@8 @12" or "korvane_enable = korvane_enable@8 @13" or
  # (64-bit) "korvane_enable @12".
  if(line MATCHES "^[ \t]*(korvane_[a-z0-9_]+(@[0-9]+)?)[ \t]*(=[ \t]*(korvane_[a-z0-9_]+(@[0-9]+)?))?")
    if(CMAKE_MATCH_4)
      set(name "${CMAKE_MATCH_4}")
    else()
      set(name "${CMAKE_MATCH_1}")
    endif()
    if(MACHINE STREQUAL "i386" AND NOT name MATCHES "@[0-9]+$")
      continue()
    endif()
    list(APPEND names "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${EXPORTS} lists no function of the C interface")
endif()
list(JOIN names "\n    " body)
file(WRITE "${DEF}.new" "LIBRARY ${DLL}\nEXPORTS\n    ${body}\n")
file(COPY_FILE "${DEF}.new" "${DEF}" ONLY_IF_DIFFERENT)
file(REMOVE "${DEF}.new")
execute_process(COMMAND "${DLLTOOL}" -m ${MACHINE} -d "${DEF}" -l "${LIB}" -k RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "llvm-dlltool failed (${rc})")
endif()
