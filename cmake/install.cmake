# Where `cmake --install` puts everything, under the prefix:
#   bin/                          quorvel, quorvel-cli
#   lib/quorvel/                  the thumbnail worker quorvel-thumbnailer (both programs start it)
#   share/quorvel/help/           the help pages
#   share/applications/           the desktop entry
#   share/metainfo/               the AppStream description
#   share/icons/hicolor/NxN/apps/ the icon, 16 to 256 pixels
#   share/man/man1/               quorvel(1), quorvel-cli(1)
#   share/bash-completion/completions/quorvel-cli
# Two components, one Debian package each (cmake/package.cmake): quorvel-cli,
# the command line with nothing of the toolkit; quorvel, the desktop program
# with everything that needs wxWidgets (the thumbnail worker among it).

set(QUORVEL_APP_ID com.varnholt.quorvelzevu)

install(TARGETS quorvel-cli RUNTIME DESTINATION bin COMPONENT quorvel-cli)
install(FILES ${CMAKE_SOURCE_DIR}/resources/completion/quorvel-cli
        DESTINATION share/bash-completion/completions COMPONENT quorvel-cli)

# Manual pages, with the version filled in and compressed as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(quorvel_manual_page name component)
  set(page ${CMAKE_BINARY_DIR}/man/${name}.1)
  configure_file(${CMAKE_SOURCE_DIR}/resources/man/${name}.1 ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND ${GZIP_PROGRAM} -9 -n -f -k ${page}
                     DEPENDS ${page}
                     COMMENT "Compressing the manual page ${name}(1)")
  add_custom_target(man_${name} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION share/man/man1 COMPONENT ${component})
endfunction()
set(VERSION ${PROJECT_VERSION})
quorvel_manual_page(quorvel-cli quorvel-cli)

if(TARGET quorvel-thumbnailer)
  install(TARGETS quorvel-thumbnailer RUNTIME DESTINATION lib/quorvel COMPONENT quorvel)
endif()

if(TARGET quorvel)
  install(TARGETS quorvel RUNTIME DESTINATION bin COMPONENT quorvel)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/help/ DESTINATION share/quorvel/help COMPONENT quorvel)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${QUORVEL_APP_ID}.desktop
          DESTINATION share/applications COMPONENT quorvel)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${QUORVEL_APP_ID}.metainfo.xml
          DESTINATION share/metainfo COMPONENT quorvel)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/main-window.png
          DESTINATION share/quorvel/screenshots COMPONENT quorvel)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${size}x${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${QUORVEL_APP_ID}.png COMPONENT quorvel)
  endforeach()
  quorvel_manual_page(quorvel quorvel)
endif()

if(QUORVEL_TESTS)
  # The bash completion on a table of command lines.
  add_test(NAME bash_completion
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-completion.sh $<TARGET_FILE_DIR:quorvel-cli>)
endif()
