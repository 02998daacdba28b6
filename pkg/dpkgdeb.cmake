# Run by cpack once it has made the package: dpkg-deb, Debian's own tool,
# makes it again from what cpack put in it. cpack gives the archive's
# members the modes of the umask of whoever builds it, where dpkg-deb
# writes them as Debian wants them; it takes the times from
# SOURCE_DATE_EPOCH, as cpack did (cpack.cmake.in).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}"
    RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(
      COMMAND dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${deb}"
      OUTPUT_QUIET RESULT_VARIABLE rc)
  endif()
  file(REMOVE_RECURSE "${tree}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not make ${deb} again")
  endif()
endforeach()
