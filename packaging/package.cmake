# What a user downloads, made by CPack (scripts/package):
#   Windows build: a zip with ZReplace.exe, zreplace-cli.exe and LEIA-ME.txt;
#   Linux build:   a Debian package of zreplace-cli.
# Included last from the top folder, once every program exists.

set(CPACK_PACKAGE_VENDOR "Zentavolo Informática")
set(CPACK_PACKAGE_CONTACT "Zentavolo <contato@zentavolo.com.br>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.zentavolo.com.br")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The builds carry debug information; what is shipped does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  # The read-me in Windows' own form: CR LF, and a byte-order mark so that
  # every Notepad reads its accents as UTF-8.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/LEIA-ME.txt.in ${PROJECT_BINARY_DIR}/LEIA-ME.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS ZReplace zreplace-cli RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/LEIA-ME.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME ZReplace)
  # Unpacks into a folder of its own, named like the zip.
  set(CPACK_PACKAGE_FILE_NAME ZReplace-${PROJECT_VERSION}-win64)
else()
  install(TARGETS zreplace-cli RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION share/doc/zreplace-cli)
  # The manual page, compressed as Debian installs them.
  set(zr_manual ${PROJECT_BINARY_DIR}/zreplace-cli.1.gz)
  add_custom_command(OUTPUT ${zr_manual}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/zreplace-cli.1 > ${zr_manual}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/zreplace-cli.1)
  add_custom_target(zr_manual ALL DEPENDS ${zr_manual})
  # scripts/package builds only the program before CPack installs.
  add_dependencies(zreplace-cli zr_manual)
  install(FILES ${zr_manual} DESTINATION share/man/man1)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME zreplace-cli)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zreplace-cli_<version>_<architecture>.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ runtimes the executable links, as dpkg-shlibdeps reads them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "replace one text by another in every matching file of a folder")
  # The summary above is the synopsis line; this is the text below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Every file of a folder whose name matches a wildcard filter is rewritten with
the search text replaced and CR LF line breaks, each first copied to
<name>.bak unless asked otherwise. Binary files are left alone, and a file is
never half-written. Messages are in Brazilian Portuguese.
This is the command-line tool of Zentavolo Replace.")
endif()

include(CPack)
