# cmake -DSOURCE=file.ds -DPREFIX=wineprefix -DBITS=32|64 -P install_source.cmake
# Installs a data source where Wine's Data Source Manager looks for its
# SANE source: C:\windows\twain_32\sane.ds for 32-bit processes,
# C:\windows\twain_64\sane.ds for 64-bit ones.
set(dir "${PREFIX}/drive_c/windows/twain_${BITS}")
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${SOURCE}" "${dir}/sane.ds")
