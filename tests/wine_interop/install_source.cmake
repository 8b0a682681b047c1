# cmake -DSOURCE=file.ds -DPREFIX=wineprefix -DBITS=32|64 [-DNAME=gphoto2.ds] -P install_source.cmake
# Installs a data source where Wine's Data Source Manager looks for its
# SANE source (or, with NAME, its camera source): C:\windows\twain_32\sane.ds
# for 32-bit processes, C:\windows\twain_64\sane.ds for 64-bit ones.
#
# Tests of other folders may install the same source while a test has it
# loaded: the file is never rewritten in place (a mapped module that shrinks
# under a running program kills it), but replaced whole by a rename.
set(dir "${PREFIX}/drive_c/windows/twain_${BITS}")
if(NOT NAME)
  set(NAME sane.ds)
endif()
set(target "${dir}/${NAME}")
file(MAKE_DIRECTORY "${dir}")
if(EXISTS "${target}")
  file(SHA256 "${SOURCE}" wanted)
  file(SHA256 "${target}" present)
  if(wanted STREQUAL present)
    return()
  endif()
endif()
string(RANDOM LENGTH 8 suffix)
file(COPY_FILE "${SOURCE}" "${target}.${suffix}")
file(RENAME "${target}.${suffix}" "${target}")
