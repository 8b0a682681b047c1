# What `cmake --install` puts where, and the package files that let hosts
# find it again: KorvaneConfig.cmake (target Korvane::Korvane) and korvane.pc.
#
# Everything is relative to the prefix: run paths are $ORIGIN-based and the
# package files compute the prefix from their own place, so an installed
# tree still works after it has been copied or moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvane CACHE STRING
    "Where KorvaneConfig.cmake goes, below the prefix")
set(KORVANE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
    "Where korvane.pc goes, below the prefix")
if(WIN32)
  set(KORVANE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  # Named as the folder below C:\Windows that a source of this width goes in.
  math(EXPR korvane_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(KORVANE_INSTALL_SOURCEDIR twain_${korvane_bits})
  # A Windows download opens on its licence and its README.
  set(KORVANE_INSTALL_DOCDIR .)
else()
  # Our own windows.h goes with the headers on Linux: a folder of their own
  # keeps it out of the compiler's default search.
  set(KORVANE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/korvane)
  # The layout of dist/: the manager beside the programs, its sources in
  # twain_32/ beside it.
  set(KORVANE_INSTALL_SOURCEDIR ${CMAKE_INSTALL_BINDIR}/twain_32)
  set(KORVANE_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

# Run paths from where a target is installed to the library folder.
function(korvane_install_rpath target installed_in)
  if(NOT WIN32)
    file(RELATIVE_PATH way /${installed_in} /${CMAKE_INSTALL_LIBDIR})
    if(way)
      set(way /${way})
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN${way}")
  endif()
endfunction()

# ---- The library and its headers ---------------------------------------------

target_include_directories(Korvane INTERFACE $<INSTALL_INTERFACE:${KORVANE_INSTALL_INCLUDEDIR}>)
set(korvane_libraries Korvane)
if(NOT WIN32)
  # The Win32 layer the public header stands on.
  list(APPEND korvane_libraries korvane_win32)
  set_target_properties(korvane_win32 PROPERTIES EXPORT_NAME win32)
  target_include_directories(korvane_win32 INTERFACE $<INSTALL_INTERFACE:${KORVANE_INSTALL_INCLUDEDIR}>)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/posix/win32/include/windows.h
          DESTINATION ${KORVANE_INSTALL_INCLUDEDIR} COMPONENT development)
endif()
foreach(library ${korvane_libraries})
  korvane_install_rpath(${library} ${CMAKE_INSTALL_LIBDIR})
endforeach()
install(TARGETS ${korvane_libraries} EXPORT KorvaneTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(TARGET korvane_msvc_import_library)
  # The C interface's import library for Visual Studio hosts, and the .def
  # it was made from (for other linkers).
  install(FILES ${KORVANE_MSVC_IMPORT_LIB} ${KORVANE_C_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT development)
endif()
# The public folder whole: a header added to it is installed with the rest.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${KORVANE_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.h")

# ---- The Python binding ----------------------------------------------------------

# korvane.py with a note beside it of where the library is from there, so
# the installed binding finds its own library wherever the tree is moved.
if(WIN32)
  set(korvane_python_default python)
  set(korvane_library_dir ${CMAKE_INSTALL_BINDIR})
else()
  # Where Debian's python3 looks below a prefix of its own.
  set(korvane_python_default lib/python3/dist-packages)
  set(korvane_library_dir ${CMAKE_INSTALL_LIBDIR})
endif()
set(KORVANE_INSTALL_PYTHONDIR ${korvane_python_default} CACHE STRING
    "Where the Python binding (korvane.py) goes, below the prefix")
file(RELATIVE_PATH korvane_python_to_library /${KORVANE_INSTALL_PYTHONDIR} /${korvane_library_dir})
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/korvane-library.txt
     CONTENT "${korvane_python_to_library}/$<TARGET_FILE_NAME:Korvane>\n")
install(FILES ${PROJECT_SOURCE_DIR}/bindings/python/korvane.py ${PROJECT_BINARY_DIR}/package/korvane-library.txt
        DESTINATION ${KORVANE_INSTALL_PYTHONDIR} COMPONENT development)

# ---- The tools -------------------------------------------------------------------

if(KORVANE_BUILD_TOOLS)
  set_target_properties(korvane-scan PROPERTIES EXPORT_NAME scan)
  set_target_properties(korvane_virtual_scanner PROPERTIES EXPORT_NAME virtual_scanner)
  korvane_install_rpath(korvane-scan ${CMAKE_INSTALL_BINDIR})
  korvane_install_rpath(korvane_virtual_scanner ${KORVANE_INSTALL_SOURCEDIR})
  install(TARGETS korvane-scan EXPORT KorvaneTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  if(TARGET korvane_scan_help_files)
    install(FILES ${KORVANE_SCAN_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
    install(FILES ${KORVANE_SCAN_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME korvane-scan COMPONENT tools)
  endif()
  install(TARGETS korvane_virtual_scanner EXPORT KorvaneTargets
          LIBRARY DESTINATION ${KORVANE_INSTALL_SOURCEDIR} COMPONENT tools)
  if(NOT WIN32)
    # A module the library loads by name, found beside the program first.
    set_target_properties(korvane_linux_dsm PROPERTIES EXPORT_NAME linux_dsm)
    korvane_install_rpath(korvane_linux_dsm ${CMAKE_INSTALL_BINDIR})
    install(TARGETS korvane_linux_dsm EXPORT KorvaneTargets
            LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
  if(TARGET korvane_recorder)
    # korvane-scan --record: the recorder in a folder of its own beside the
    # tool, and korvane-session to read what it wrote.
    korvane_install_rpath(korvane_recorder ${CMAKE_INSTALL_BINDIR}/recorder)
    install(TARGETS korvane_recorder LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}/recorder COMPONENT tools)
    if(WIN32)
      # Under the other name a host loads a manager by (docs/recording.md).
      install(FILES $<TARGET_FILE:korvane_recorder> DESTINATION ${CMAKE_INSTALL_BINDIR}/recorder
              RENAME TWAINDSM.DLL COMPONENT tools)
    endif()
    korvane_install_rpath(korvane-session ${CMAKE_INSTALL_BINDIR})
    install(TARGETS korvane-session RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
  if(TARGET korvane_replay_source)
    # korvane-scan --replay: recorded sessions answered as their source did.
    korvane_install_rpath(korvane_replay_source ${KORVANE_INSTALL_SOURCEDIR})
    install(TARGETS korvane_replay_source LIBRARY DESTINATION ${KORVANE_INSTALL_SOURCEDIR} COMPONENT tools)
  endif()
  if(TARGET korvane_sane_bridge)
    # Real scanners, where SANE was found at build time.
    korvane_install_rpath(korvane_sane_bridge ${KORVANE_INSTALL_SOURCEDIR})
    install(TARGETS korvane_sane_bridge LIBRARY DESTINATION ${KORVANE_INSTALL_SOURCEDIR} COMPONENT tools)
  endif()
endif()

# ---- Package files ---------------------------------------------------------------

install(EXPORT KorvaneTargets NAMESPACE Korvane:: DESTINATION ${KORVANE_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorvaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/KorvaneConfig.cmake
                              INSTALL_DESTINATION ${KORVANE_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/KorvaneConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/KorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/package/KorvaneConfigVersion.cmake
        DESTINATION ${KORVANE_INSTALL_CMAKEDIR} COMPONENT development)

file(RELATIVE_PATH KORVANE_PC_PREFIX_FROM_PCFILEDIR /${KORVANE_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" KORVANE_PC_PREFIX_FROM_PCFILEDIR "${KORVANE_PC_PREFIX_FROM_PCFILEDIR}")
if(WIN32)
  set(KORVANE_PC_LIBS "-lKorvane -luser32 -lkernel32")
else()
  # Hosts call the Win32 layer's functions (windows, messages) themselves.
  set(KORVANE_PC_LIBS "-lKorvane -lkorvane_win32")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/korvane.pc.in ${PROJECT_BINARY_DIR}/package/korvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/korvane.pc DESTINATION ${KORVANE_INSTALL_PKGCONFIGDIR}
        COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${KORVANE_INSTALL_DOCDIR} COMPONENT runtime)
