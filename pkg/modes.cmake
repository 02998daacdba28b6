# Run by cpack once it has made the package: each member of the .deb gets
# the mode 100644 in its ar header, as Debian's own tools write it, where
# cpack takes the mode from the umask of whoever builds it.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" total)
  # The ar archive's magic, then for each member a header of 60 bytes: its
  # mode at 40, 8 bytes, and its size at 48, 10 bytes; members are padded
  # to an even length.
  set(at 8)
  while(at LESS total)
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${at}")
    endif()
    math(EXPR mode "${at} + 40")
    execute_process(
      COMMAND sh -c "printf '%-8s' 100644 | dd of=\"$0\" bs=1 seek=$1 conv=notrunc status=none"
              "${deb}" ${mode}
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${deb}: cannot set the mode at byte ${mode}")
    endif()
    math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
