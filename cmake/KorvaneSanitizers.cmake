# AddressSanitizer + UndefinedBehaviorSanitizer for every target of the build.
if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer, for the tests of what several threads may do at once.
if(KORVANE_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The ASan and UBSan runtimes as an LD_PRELOAD list, for a program not
# built with them (Python, Mono) that loads the library: they must come
# before anything else.
function(korvane_sanitizer_preload out)
  set(paths)
  foreach(runtime libasan.so libubsan.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND paths ${path})
  endforeach()
  list(JOIN paths ":" paths)
  set(${out} ${paths} PARENT_SCOPE)
endfunction()
