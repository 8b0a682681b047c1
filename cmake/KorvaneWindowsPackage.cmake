# The zip a Windows developer downloads, one per width: the install tree of
# a Windows build with the GCC runtime beside the DLL, every binary
# stripped, and a README of what goes where.
#
#   cmake --workflow --preset windows-i686-dist      (or windows-x86_64-dist)
#
# writes build/windows-ARCH-no-tests/Korvane-VERSION-windows-ARCH.zip.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KORVANE_PACKAGE_ARCH x86_64)
  set(KORVANE_PACKAGE_SOURCE_HOSTS "64-bit hosts, through TWAINDSM.dll")
  set(KORVANE_PACKAGE_DOTNET_PLATFORM x64)
else()
  set(KORVANE_PACKAGE_ARCH i686)
  set(KORVANE_PACKAGE_SOURCE_HOSTS "32-bit hosts, through twain_32.dll (the common case for TWAIN 1.6)")
  set(KORVANE_PACKAGE_DOTNET_PLATFORM x86)
endif()

# The runtime the DLL links shared (see KorvaneWindows.cmake), stripped once
# installed: libstdc++-6.dll alone is 21 MB with its symbols.
install(FILES ${KORVANE_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
set(korvane_installed_runtime)
foreach(dll ${KORVANE_MINGW_RUNTIME_DLLS})
  get_filename_component(name ${dll} NAME)
  list(APPEND korvane_installed_runtime ${CMAKE_INSTALL_BINDIR}/${name})
endforeach()
install(CODE "
  foreach(dll ${korvane_installed_runtime})
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()" COMPONENT runtime)

configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-package-README.txt.in
               ${PROJECT_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/package/README.txt DESTINATION . COMPONENT runtime)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Korvane)
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_FILE_NAME Korvane-${PROJECT_VERSION}-windows-${KORVANE_PACKAGE_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
