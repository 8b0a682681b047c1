# Windows builds made with MinGW-w64: the GCC runtime beside every program
# and DLL, and, when cross-building, the tests run under Wine.
#
# The GCC runtime is linked shared, never with -static-libgcc: the managers'
# constructors throw out of Korvane.dll, and an exception crosses a DLL
# boundary only when both sides unwind through the same libgcc_s.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KORVANE_WINEARCH win64)
  set(KORVANE_LIBGCC_DLL libgcc_s_seh-1.dll)
else()
  set(KORVANE_WINEARCH win32)
  set(KORVANE_LIBGCC_DLL libgcc_s_dw2-1.dll)
endif()

if(KORVANE_SANITIZE)
  message(FATAL_ERROR "KORVANE_SANITIZE: MinGW-w64 has no AddressSanitizer; the sanitized tier is the native one")
endif()

foreach(flags CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS)
  if(${flags} MATCHES "-static(-libgcc|-libstdc\\+\\+)?( |$)")
    message(FATAL_ERROR "${flags} links the GCC runtime statically; exceptions thrown in "
                        "Korvane.dll could then not be caught by its host")
  endif()
endforeach()

# The runtime DLLs the compiler links against, by their real paths.
set(KORVANE_MINGW_RUNTIME_DLLS)
foreach(dll ${KORVANE_LIBGCC_DLL} libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${dll}")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND KORVANE_MINGW_RUNTIME_DLLS "${path}")
endforeach()

if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  # One prefix per build folder, made afresh by every ctest run (see
  # CTestCustom.cmake below) and, when missing, by the first program run.
  set(KORVANE_WINEPREFIX ${PROJECT_BINARY_DIR}/wine/prefix CACHE PATH
      "Wine prefix the Windows tests run in; ctest makes it afresh on every run")
  set(KORVANE_WINE_RUN ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
  set(KORVANE_WINE_PREFIX_TOOL ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${KORVANE_WINE_RUN} --prefix ${KORVANE_WINEPREFIX} --arch ${KORVANE_WINEARCH})
  # CTest runs these before it lists the tests (GoogleTest discovery runs
  # the programs already) and after the last one.
  file(WRITE ${PROJECT_BINARY_DIR}/CTestCustom.cmake
       "set(CTEST_CUSTOM_PRE_TEST \"'${KORVANE_WINE_PREFIX_TOOL}' create '${KORVANE_WINEPREFIX}' ${KORVANE_WINEARCH}\")\n"
       "set(CTEST_CUSTOM_POST_TEST \"'${KORVANE_WINE_PREFIX_TOOL}' stop '${KORVANE_WINEPREFIX}'\")\n")
endif()

# The folders every program, DLL and module of the build lands in.
function(korvane_collect_binary_dirs source_dir out)
  set(dirs ${${out}})
  get_property(targets DIRECTORY ${source_dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "MODULE_LIBRARY")
      get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(NOT dir)
      get_target_property(dir ${target} BINARY_DIR)
    endif()
    list(APPEND dirs ${dir})
    list(APPEND KORVANE_RUNTIME_USERS ${target})
  endforeach()
  get_property(subdirs DIRECTORY ${source_dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    korvane_collect_binary_dirs(${subdir} dirs)
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${out} ${dirs} PARENT_SCOPE)
  set(KORVANE_RUNTIME_USERS ${KORVANE_RUNTIME_USERS} PARENT_SCOPE)
endfunction()

# Copies the runtime DLLs next to every program and DLL of the build, and
# makes each of them depend on the copy, so building any one target leaves
# it runnable. Call once, after every target has been defined.
function(korvane_ship_mingw_runtime)
  set(KORVANE_RUNTIME_USERS)
  set(dirs)
  korvane_collect_binary_dirs(${PROJECT_SOURCE_DIR} dirs)
  if(EXISTS ${KORVANE_DIST_DIR} OR KORVANE_DIST_DIR IN_LIST dirs)
    list(APPEND dirs ${KORVANE_DIST_DIR})
    list(REMOVE_DUPLICATES dirs)
  endif()
  set(commands)
  foreach(dir ${dirs})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KORVANE_MINGW_RUNTIME_DLLS} ${dir})
  endforeach()
  add_custom_target(korvane_mingw_runtime ALL ${commands}
                    COMMENT "GCC runtime DLLs beside the programs and DLLs" VERBATIM)
  foreach(target ${KORVANE_RUNTIME_USERS})
    add_dependencies(${target} korvane_mingw_runtime)
  endforeach()
endfunction()
