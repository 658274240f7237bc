# What a package of Torvex holds, and the .deb that CPack makes of it.
include(GNUInstallDirs)

install(TARGETS torvex-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Numbered before 73-seat-late.rules, which turns the uaccess tag into the
# seat user's access: a later rule's tag would never be seen.
install(FILES ${CMAKE_SOURCE_DIR}/res/udev/70-torvex-fx2.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/res/completion/torvex-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The manual pages, from their scdoc sources.
find_program(SCDOC scdoc)
if(SCDOC)
  foreach(page torvex.1 torvex-cli.1)
    set(src ${CMAKE_SOURCE_DIR}/docs/man/${page}.scd)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       # Two steps, so that a page scdoc refuses fails the build instead
                       # of leaving an empty page behind.
                       COMMAND sh -c "'${SCDOC}' < '${src}' > '${out}.roff' && gzip -9n < '${out}.roff' > '${out}'"
                       DEPENDS ${src} VERBATIM)
    list(APPEND man_pages ${out})
  endforeach()
  add_custom_target(torvex_man ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "scdoc not found (scripts/setup installs it): the manual pages are not built")
endif()

# The package's own documents: Debian wants a copyright file and a changelog.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/torvex)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND sh -c "gzip -9n < '${CMAKE_SOURCE_DIR}/res/package/changelog' > '${CMAKE_BINARY_DIR}/changelog.gz'"
                   DEPENDS ${CMAKE_SOURCE_DIR}/res/package/changelog VERBATIM)
add_custom_target(torvex_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_SOURCE_DIR}/res/package/copyright DESTINATION ${doc_dir})

if(TARGET torvex)
  install(TARGETS torvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/res/torvex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/res/torvex.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          RENAME invalid.torvex.Torvex.metainfo.xml)
  foreach(size 16 22 24 32 48 64 128)
    install(FILES ${CMAKE_SOURCE_DIR}/res/icons/${size}x${size}/torvex.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/res/torvex.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()

# torvexd (service/) adds its own install() lines in service/CMakeLists.txt:
# its binary, its systemd unit and its manual page go into the same package.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Torvex developers <dev@torvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ISDB-T receiver and recorder for EZ-USB FX2 tuners")
# CPack puts the summary on the synopsis line and indents these lines below it.
set(CPACK_PACKAGE_DESCRIPTION
    "Torvex receives the transport stream of Japanese digital terrestrial\ntelevision from an EZ-USB FX2 tuner board, shows reception figures,\nrecords .ts files by hand or from a programme-guide schedule, sends the\nstream as UDP datagrams and saves data-broadcast resources.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
