include(GNUInstallDirs)

# Installs source (relative to the current source folder) into destination compressed as Debian's
# policy asks for manual pages and changelogs: gzip -9n, with no name or time stamp inside, so the
# same text always gives the same bytes.
function(varivez_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
  add_custom_target(compressed-${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

function(varivez_install_man_page page)
  varivez_install_compressed(${page} ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
