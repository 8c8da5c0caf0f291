# Writes the project's facts (CMakeLists.txt) and the loading page's
# background colour into what reads them: config/facts.h for the code, through
# the `talvane_facts` target, and the module `facts` in the build folder's
# python/ for the Python tests and the scripts. The desktop entry, the manual
# page and the installer's defines are written where they are packaged.

# The background of the page's `html, body` rule, which the Windows window
# paints before the page has drawn and the window tests look for.
set(loading_page ${PROJECT_SOURCE_DIR}/loading/index.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${loading_page})
file(READ ${loading_page} loading_page_text)
set(hex_pair "([0-9a-fA-F][0-9a-fA-F])")
if(NOT loading_page_text MATCHES
   "\nhtml, body {[^}]*[{; ]background: #${hex_pair}${hex_pair}${hex_pair};")
  message(FATAL_ERROR "${loading_page}: its `html, body` rule sets no background: #rrggbb")
endif()
set(loading_background_hex 0x${CMAKE_MATCH_1} 0x${CMAKE_MATCH_2} 0x${CMAKE_MATCH_3})
set(loading_background)
foreach(channel IN LISTS loading_background_hex)
  math(EXPR channel "${channel}" OUTPUT_FORMAT DECIMAL)
  list(APPEND loading_background ${channel})
endforeach()
list(JOIN loading_background ", " TALVANE_LOADING_BACKGROUND)

configure_file(${PROJECT_SOURCE_DIR}/config/facts.h.in
               ${PROJECT_BINARY_DIR}/include/config/facts.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/config/facts.py.in ${PROJECT_BINARY_DIR}/python/facts.py @ONLY)
add_library(talvane_facts INTERFACE)
target_include_directories(talvane_facts INTERFACE ${PROJECT_BINARY_DIR}/include)
