# Microsoft's WebView2 SDK for the Windows build, from the NuGet package that
# scripts/install-deps restores into build-deps/nuget at the version pinned in
# scripts/nuget-packages.txt. Defines:
#   webview2_sdk           an interface target: the SDK's headers as system
#                          headers (they are not warning-free), and the folder
#                          that supplies the EventToken.h they include
#   WEBVIEW2_LOADER_DLL    the x64 WebView2Loader.dll, shipped beside the exe
#   WEBVIEW2_LICENSE       the SDK's licence, whose notice goes with the DLL
#   WEBVIEW2_RUNTIME_PAGE  Microsoft's download page of the Evergreen runtime,
#                          named where the runtime is missing
#   WEBVIEW2_TARGET_PRODUCT_VERSION  the runtime version the SDK was made for
set(TALVANE_NUGET_PACKAGES "${PROJECT_SOURCE_DIR}/build-deps/nuget/packages" CACHE PATH
  "Folder the NuGet packages of the Windows build were restored into")

file(STRINGS "${PROJECT_SOURCE_DIR}/scripts/nuget-packages.txt" webview2_line
  REGEX "^Microsoft\\.Web\\.WebView2 ")
string(REGEX REPLACE "^[^ ]+ +([^ ]+).*" "\\1" WEBVIEW2_VERSION "${webview2_line}")
set(webview2_package "${TALVANE_NUGET_PACKAGES}/microsoft.web.webview2/${WEBVIEW2_VERSION}")
set(webview2_native "${webview2_package}/build/native")
if(NOT EXISTS "${webview2_native}/include/WebView2.h" OR
   NOT EXISTS "${webview2_native}/x64/WebView2Loader.dll" OR
   NOT EXISTS "${webview2_package}/LICENSE.txt")
  message(FATAL_ERROR "The WebView2 SDK ${WEBVIEW2_VERSION} is not in ${TALVANE_NUGET_PACKAGES}: "
                      "run scripts/install-deps (or set TALVANE_NUGET_PACKAGES)")
endif()
set(WEBVIEW2_LOADER_DLL "${webview2_native}/x64/WebView2Loader.dll")
set(WEBVIEW2_LICENSE "${webview2_package}/LICENSE.txt")
set(WEBVIEW2_RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/#download-section")
# The runtime version the SDK was made for, which an environment's options
# name as the least one compatible; the SDK's own options class (which needs
# WRL) says it in this define.
file(STRINGS "${webview2_native}/include/WebView2EnvironmentOptions.h" webview2_target_line
  REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION ")
string(REGEX REPLACE ".*L\"([0-9.]+)\".*" "\\1" WEBVIEW2_TARGET_PRODUCT_VERSION "${webview2_target_line}")
if(NOT WEBVIEW2_TARGET_PRODUCT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK's headers")
endif()

add_library(webview2_sdk INTERFACE)
# mingw-w64 ships the header as eventtoken.h; the SDK includes EventToken.h.
target_include_directories(webview2_sdk INTERFACE "${PROJECT_SOURCE_DIR}/src/shell/win32/sdk")
target_include_directories(webview2_sdk SYSTEM INTERFACE "${webview2_native}/include")
