# The Debian package: `cpack -G DEB` in the build folder writes
# talvane_<version>_<arch>.deb from what `cmake --install` puts in place, with
# its library dependencies read from the binary by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME talvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Talvane developers")
set(CPACK_PACKAGE_CONTACT "The Talvane developers <maintainers@talvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window for Vorn Main that starts it when needed")
set(CPACK_PACKAGE_DESCRIPTION
  "Talvane shows the web interface of Vorn Main, a local web server, in a window\n\
of its own with a tray icon, and starts Vorn Main when nothing answers yet.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION share/doc/talvane)
# The changelog and the manual page go in compressed, as Debian's policy asks.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
set(packaged_documents)
foreach(document changelog talvane.1)
  set(compressed ${PROJECT_BINARY_DIR}/packaging/${document}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9n --stdout ${CMAKE_CURRENT_LIST_DIR}/${document} > ${compressed}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${document}
    COMMENT "Compressing ${document} for the package")
  list(APPEND packaged_documents ${compressed})
endforeach()
add_custom_target(talvane_packaged_documents ALL DEPENDS ${packaged_documents})
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/talvane)
install(FILES ${PROJECT_BINARY_DIR}/packaging/talvane.1.gz DESTINATION share/man/man1)

# Debian's own packages go without the compiler's .comment section, as
# dh_strip leaves them; cpack's strip keeps it.
install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/talvane\" COMMAND_ERROR_IS_FATAL ANY)")
