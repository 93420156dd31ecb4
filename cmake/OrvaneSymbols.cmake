# The views name their icons by symbol name. Each name in the table is mapped to
# a symbolic icon of the installed Adwaita theme; the SVGs are copied into the
# build tree and compiled into a Qt resource under ":/symbols/<name>.svg", so the
# icons look the same on every platform plugin, offscreen included.
set(ORVANE_ADWAITA_DIR /usr/share/icons/Adwaita CACHE PATH "Installed Adwaita icon theme")

function(orvane_add_symbols target table)
  set(out ${CMAKE_BINARY_DIR}/symbols)
  file(MAKE_DIRECTORY ${out})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines)
  set(qrc "<RCC>\n  <qresource prefix=\"/symbols\">\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#.*)?$")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z0-9.]+)[ \t]+([A-Za-z0-9_.-]+)[ \t]*$")
      message(FATAL_ERROR "${table}: cannot read the line \"${line}\"")
    endif()
    set(symbol ${CMAKE_MATCH_1})
    set(icon ${CMAKE_MATCH_2})
    file(GLOB found ${ORVANE_ADWAITA_DIR}/scalable/*/${icon}.svg)
    if(NOT found)
      message(FATAL_ERROR "The icon ${icon} (for ${symbol}) is not in ${ORVANE_ADWAITA_DIR}; "
                          "install adwaita-icon-theme (scripts/install-deps.sh)")
    endif()
    list(GET found 0 svg)
    configure_file(${svg} ${out}/${symbol}.svg COPYONLY)
    string(APPEND qrc "    <file alias=\"${symbol}.svg\">${symbol}.svg</file>\n")
  endforeach()
  string(APPEND qrc "  </qresource>\n</RCC>\n")
  # Rewritten only when it changes, so an unchanged table rebuilds nothing.
  file(WRITE ${out}/symbols.qrc.new "${qrc}")
  configure_file(${out}/symbols.qrc.new ${out}/symbols.qrc COPYONLY)
  target_sources(${target} PRIVATE ${out}/symbols.qrc)
endfunction()
