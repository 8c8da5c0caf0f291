# Writes the notices file that the Windows packages carry beside
# talvane.exe: the licence texts of what the executable and its folder hold
# from others, each copied from the file its supplier installed here.
#   cmake -DOUTPUT=<file> -DVERSION=<version> -DWEBVIEW2_LICENSE=<file>
#         -DWEBVIEW2_VERSION=<the SDK's version>
#         -DMINGW_RUNTIME_COPYRIGHT=<file> -DGCC_RUNTIME_COPYRIGHT=<file>
#         -DICU_LICENSE=<file> -P notices.cmake
foreach(input WEBVIEW2_LICENSE MINGW_RUNTIME_COPYRIGHT GCC_RUNTIME_COPYRIGHT ICU_LICENSE)
  if(NOT EXISTS "${${input}}")
    message(FATAL_ERROR "notices: ${input} (${${input}}) does not exist")
  endif()
endforeach()

# ICU's licence file begins with the Unicode licence, which covers the
# Unicode data; the licences of ICU's own code follow after a rule.
file(READ "${ICU_LICENSE}" icu_license)
string(FIND "${icu_license}" "\n----------" rule)
if(rule LESS 1 OR NOT icu_license MATCHES "^UNICODE")
  message(FATAL_ERROR "notices: ${ICU_LICENSE} does not begin with the Unicode licence")
endif()
string(SUBSTRING "${icu_license}" 0 ${rule} unicode_license)

set(text "Talvane ${VERSION}: notices for what it contains from others\n")
function(add_section title source body)
  string(STRIP "${body}" body)
  set(text "${text}\n\n======================================================================\n${title}\n(from ${source})\n======================================================================\n\n${body}\n" PARENT_SCOPE)
endfunction()

# Debian's copyright files point at the licences in its common-licenses
# folder, which no Windows user has: each licence they name is added whole at
# the end, under the name of the file a link leads to (GPL is GPL-3), and the
# text points there instead.
set(common_licenses /usr/share/common-licenses)
set(named_licenses "")
function(read_debian_copyright path out)
  file(READ "${path}" body)
  string(REGEX MATCHALL "${common_licenses}/[A-Za-z0-9][A-Za-z0-9.+-]*[A-Za-z0-9+]" paths "${body}")
  # The longest first, so that GPL is not replaced within GPL-3.
  set(by_length "")
  foreach(licence_path IN LISTS paths)
    string(LENGTH "${licence_path}" length)
    math(EXPR rank "1000 - ${length}")
    list(APPEND by_length "${rank}|${licence_path}")
  endforeach()
  list(REMOVE_DUPLICATES by_length)
  list(SORT by_length)
  list(TRANSFORM by_length REPLACE "^[0-9]+\\|" "")
  set(named ${named_licenses})
  foreach(licence_path IN LISTS by_length)
    file(REAL_PATH "${licence_path}" real)
    get_filename_component(name "${real}" NAME)
    string(REPLACE "${licence_path}" "\"${name}\" at the end of this file" body "${body}")
    list(APPEND named ${name})
  endforeach()
  set(named_licenses ${named} PARENT_SCOPE)
  set(${out} "${body}" PARENT_SCOPE)
endfunction()
# The copyright file of a Debian package, /usr/share/doc/<package>/copyright.
function(debian_source path out)
  get_filename_component(package "${path}" DIRECTORY)
  get_filename_component(package "${package}" NAME)
  set(${out} "the copyright file of Debian's package ${package}" PARENT_SCOPE)
endfunction()

file(READ "${WEBVIEW2_LICENSE}" body)
add_section("WebView2Loader.dll, Microsoft's WebView2 SDK"
  "LICENSE.txt of the NuGet package Microsoft.Web.WebView2 ${WEBVIEW2_VERSION}" "${body}")
read_debian_copyright("${MINGW_RUNTIME_COPYRIGHT}" body)
debian_source("${MINGW_RUNTIME_COPYRIGHT}" source)
add_section("The mingw-w64 runtime and winpthreads, linked into talvane.exe" "${source}" "${body}")
read_debian_copyright("${GCC_RUNTIME_COPYRIGHT}" body)
debian_source("${GCC_RUNTIME_COPYRIGHT}" source)
add_section("GCC's runtime libraries (libgcc, libstdc++), linked into talvane.exe, under the GCC Runtime Library Exception"
  "${source}" "${body}")
get_filename_component(icu_version "${ICU_LICENSE}" DIRECTORY)
get_filename_component(icu_version "${icu_version}" NAME)
add_section("Unicode data: the UTS #46 and normalization tables built into talvane.exe"
  "the LICENSE file of ICU ${icu_version}" "${unicode_license}")

list(REMOVE_DUPLICATES named_licenses)
list(SORT named_licenses)
foreach(name IN LISTS named_licenses)
  file(READ "${common_licenses}/${name}" body)
  add_section("${name}" "the licence texts that Debian's copyright files above refer to" "${body}")
endforeach()

# Windows line ends, for any text viewer there.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
