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

file(READ "${WEBVIEW2_LICENSE}" body)
add_section("WebView2Loader.dll, Microsoft's WebView2 SDK"
  "LICENSE.txt of the NuGet package Microsoft.Web.WebView2 ${WEBVIEW2_VERSION}" "${body}")
file(READ "${MINGW_RUNTIME_COPYRIGHT}" body)
add_section("The mingw-w64 runtime and winpthreads, linked into talvane.exe"
  "${MINGW_RUNTIME_COPYRIGHT}" "${body}")
file(READ "${GCC_RUNTIME_COPYRIGHT}" body)
add_section("GCC's runtime libraries (libgcc, libstdc++), linked into talvane.exe, under the GCC Runtime Library Exception"
  "${GCC_RUNTIME_COPYRIGHT}" "${body}")
add_section("Unicode data: the UTS #46 and normalization tables built into talvane.exe"
  "${ICU_LICENSE}" "${unicode_license}")

# Windows line ends, for any text viewer there.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
