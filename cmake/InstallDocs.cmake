# quavette_install_gzipped(SOURCE DESTINATION): installs SOURCE compressed as
# SOURCE's name plus .gz, as Debian's packages hold man pages and changelogs.
# gzip -9n leaves the name and time out of the header, so the same text
# always gives the same bytes.
find_program(QUAVETTE_GZIP gzip REQUIRED)
function(quavette_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  set(dir ${CMAKE_BINARY_DIR}/gzipped)
  add_custom_command(OUTPUT ${dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND ${QUAVETTE_GZIP} -9nf ${dir}/${name}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(gzipped-${name} ALL DEPENDS ${dir}/${name}.gz)
  install(FILES ${dir}/${name}.gz DESTINATION ${destination})
endfunction()
