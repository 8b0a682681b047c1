# cmake -DHOST="prog;args" -DCHART="chart_pnm" -DSOURCE=name -DDPI=n -DMODE=bw|gray|rgb
#       -DWIDTH=w -DHEIGHT=h -DWORK=dir [-DWRAP="wine-run.sh;--prefix;..."]
#       [-DPATH_PREFIX=Z:]
#       -P scan_and_compare.cmake
# Scans one page with a host program (scan_page's command line), writes the
# chart as it should look, and compares the two files byte for byte. WRAP,
# when given, runs both programs (under Wine, which sees the build tree
# through drive PATH_PREFIX).
file(MAKE_DIRECTORY "${WORK}")
set(scanned "${WORK}/scanned-${MODE}-${DPI}.pnm")
set(expected "${WORK}/expected-${MODE}-${DPI}.pnm")
file(REMOVE "${scanned}" "${expected}")
execute_process(COMMAND ${WRAP} ${HOST} "${SOURCE}" ${DPI} ${MODE} "${PATH_PREFIX}${scanned}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host failed (${rc})")
endif()
execute_process(COMMAND ${WRAP} ${CHART} ${WIDTH} ${HEIGHT} ${MODE} "${PATH_PREFIX}${expected}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "chart_pnm failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${scanned}" "${expected}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(SIZE "${scanned}" got)
  file(SIZE "${expected}" want)
  message(FATAL_ERROR "${scanned} (${got} bytes) differs from the chart ${expected} (${want} bytes)")
endif()
file(REMOVE "${scanned}" "${expected}")
message("the page is the chart, every byte (${WIDTH}x${HEIGHT} ${MODE})")
