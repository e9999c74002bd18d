# Run by cpack after it made the Debian package: adds the Built-Using field
# that Debian gives a package with a static program in it, here the
# operators' login shell, linked with the C library's static archive. The
# field names the C library's source package and the version that was
# linked (CPACK_MENUSHELL_BUILT_USING, from dpkg-query when the project was
# configured), so that the package is rebuilt with its security updates.
# CPack writes no field of this kind itself: the package is unpacked, the
# field put after Depends, and the package built again as dpkg-deb builds
# one, every file root's.
if(NOT CPACK_MENUSHELL_BUILT_USING)
  return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\nBuilt-Using: [^\n]*" "" control "${control}")
  string(REGEX REPLACE "(\nDepends: [^\n]*)" "\\1\nBuilt-Using: ${CPACK_MENUSHELL_BUILT_USING}"
    with "${control}")
  if(with STREQUAL control)
    message(FATAL_ERROR "${deb}: no Depends field to put Built-Using after")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${with}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
