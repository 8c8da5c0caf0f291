# The Windows packages, made in the cross-build folder: an installer
# (`cpack -G NSIS`, talvane-<version>-win64.exe) and a zip of the same files
# (`cpack -G ZIP`). The installer comes from NSIS.template.in here, which
# installs for the current user alone and asks for no administrator rights.
set(CPACK_GENERATOR NSIS ZIP)
# CPack changes CPACK_PACKAGE_FILE_NAME for its source package; the tests
# find the packages by this name.
set(TALVANE_WINDOWS_PACKAGE talvane-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_FILE_NAME ${TALVANE_WINDOWS_PACKAGE})
set(CPACK_NSIS_PACKAGE_NAME Talvane)
set(CPACK_NSIS_DISPLAY_NAME Talvane)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Talvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Talvane)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(CPACK_NSIS_TALVANE_RUNTIME_PAGE ${WEBVIEW2_RUNTIME_PAGE})
# The project's facts that the installer's template reads as defines.
set(CPACK_NSIS_TALVANE_FACTS ${PROJECT_BINARY_DIR}/packaging/facts.nsh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/facts.nsh.in ${CPACK_NSIS_TALVANE_FACTS} @ONLY)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# Where Debian's packages keep the licences of what the static link puts
# into talvane.exe, and ICU's licence file, which opens with the Unicode
# licence of the data the UTS #46 tables are written from.
set(TALVANE_MINGW_RUNTIME_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
  "Licences of the mingw-w64 runtime and winpthreads")
set(TALVANE_GCC_RUNTIME_COPYRIGHT /usr/share/doc/g++-mingw-w64-x86-64-posix/copyright CACHE FILEPATH
  "Licences of the cross compiler's runtime libraries")
file(GLOB icu_licenses /usr/share/icu/*/LICENSE)
list(SORT icu_licenses)
list(POP_BACK icu_licenses icu_license)
set(TALVANE_ICU_LICENSE "${icu_license}" CACHE FILEPATH "ICU's licence file (libicu-dev)")

set(notices ${PROJECT_BINARY_DIR}/packaging/NOTICES.txt)
set(notices_inputs ${WEBVIEW2_LICENSE} ${TALVANE_MINGW_RUNTIME_COPYRIGHT}
                   ${TALVANE_GCC_RUNTIME_COPYRIGHT} ${TALVANE_ICU_LICENSE})
add_custom_command(OUTPUT ${notices}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${notices} -DVERSION=${PROJECT_VERSION}
          -DWEBVIEW2_LICENSE=${WEBVIEW2_LICENSE} -DWEBVIEW2_VERSION=${WEBVIEW2_VERSION}
          -DMINGW_RUNTIME_COPYRIGHT=${TALVANE_MINGW_RUNTIME_COPYRIGHT}
          -DGCC_RUNTIME_COPYRIGHT=${TALVANE_GCC_RUNTIME_COPYRIGHT}
          -DICU_LICENSE=${TALVANE_ICU_LICENSE}
          -P ${CMAKE_CURRENT_LIST_DIR}/notices.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/notices.cmake ${notices_inputs}
  COMMENT "Writing the notices of the Windows packages"
  VERBATIM)
add_custom_target(talvane_notices ALL DEPENDS ${notices})
install(FILES ${notices} DESTINATION .)
