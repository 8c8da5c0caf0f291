# The packages that CPack makes from what `cmake --install` puts in place:
# on Linux the Debian package (`cpack -G DEB`), in the Windows cross build
# the installer and the zip (`cpack -G NSIS`, `cpack -G ZIP`).
set(CPACK_PACKAGE_NAME talvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TALVANE_PUBLISHER})
set(CPACK_PACKAGE_CONTACT "${TALVANE_PUBLISHER} <maintainers@talvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window for Vorn Main that starts it when needed")
set(CPACK_PACKAGE_DESCRIPTION
  "Talvane shows the web interface of Vorn Main, a local web server, in a window\n\
of its own with a tray icon, and starts Vorn Main when nothing answers yet.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/Package.cmake)
else()
  # talvane_<version>_<arch>.deb, with its library dependencies read from the
  # binary by dpkg-shlibdeps.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION web)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION share/doc/talvane)
  # The changelog's newest entry is the version that project() names.
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog newest_entry LIMIT_COUNT 1)
  if(NOT newest_entry MATCHES "^talvane \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "the newest entry of packaging/changelog is not version ${PROJECT_VERSION}")
  endif()
  # The changelog and the manual page go in compressed, as Debian's policy
  # asks; the manual page is written with the project's version and
  # identifier.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/talvane.1.in ${PROJECT_BINARY_DIR}/packaging/talvane.1 @ONLY)
  set(packaged_documents)
  foreach(document ${CMAKE_CURRENT_LIST_DIR}/changelog ${PROJECT_BINARY_DIR}/packaging/talvane.1)
    get_filename_component(name ${document} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND gzip -9n --stdout ${document} > ${compressed}
      DEPENDS ${document}
      COMMENT "Compressing ${name} for the package")
    list(APPEND packaged_documents ${compressed})
  endforeach()
  add_custom_target(talvane_packaged_documents ALL DEPENDS ${packaged_documents})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/talvane)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/talvane.1.gz DESTINATION share/man/man1)

  # The AppStream metadata, its releases those of the changelog, newest first.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_lines)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(metainfo_releases "")
  foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^talvane \\(([^)]+)\\) ")
      set(release_version ${CMAKE_MATCH_1})
    elseif(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      set(day ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_3})
      list(FIND months ${CMAKE_MATCH_2} month)
      math(EXPR month "${month} + 1")
      string(LENGTH "${day}" day_digits)
      if(day_digits EQUAL 1)
        set(day 0${day})
      endif()
      if(month LESS 10)
        set(month 0${month})
      endif()
      string(APPEND metainfo_releases
        "    <release version=\"${release_version}\" date=\"${year}-${month}-${day}\"/>\n")
    endif()
  endforeach()
  string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first_letter)
  string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 summary_rest)
  string(TOUPPER "${first_letter}" first_letter)
  set(metainfo_summary "${first_letter}${summary_rest}")
  set(metainfo ${PROJECT_BINARY_DIR}/packaging/${TALVANE_IDENTIFIER}.metainfo.xml)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION share/metainfo)

  # Debian's own packages go without the compiler's .comment section, as
  # dh_strip leaves them; cpack's strip keeps it.
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/talvane\" COMMAND_ERROR_IS_FATAL ANY)")
endif()
include(CPack)
