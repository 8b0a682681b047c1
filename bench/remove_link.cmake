# cmake -DLINK=PATH -P remove_link.cmake: removes PATH when it is a
# symbolic link (never what it leads to), and leaves anything else alone.
if(IS_SYMLINK "${LINK}")
  file(REMOVE "${LINK}")
endif()
