# Where `cmake --install` puts the program and its documents, and the packages CPack makes:
# a Debian package on Linux, a ZIP on Windows.
include(GNUInstallDirs)

option(SONDREL_PACKAGE "Lay out the installed documents as a Debian package wants them" OFF)

set(SONDREL_DOC_SOURCE ${PROJECT_SOURCE_DIR}/doc)
if(WIN32)
  install(TARGETS sondrel RUNTIME DESTINATION .)
  # The browser page, opened from the folder by a double click.
  if(SONDREL_WEB)
    install(FILES ${SONDREL_WEB_OUTPUTS} DESTINATION web)
  endif()
  # Windows users open the documents in Notepad: text files with CR LF. They
  # get a README written for them, and the man page as plain text, since they
  # have no man. The libraries built into the program bring their own notices.
  foreach(document packaging/README.txt LICENSE packaging/THIRD-PARTY.txt doc/quality.md)
    file(READ ${PROJECT_SOURCE_DIR}/${document} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    get_filename_component(stem ${document} NAME_WE)
    file(WRITE ${PROJECT_BINARY_DIR}/package/${stem}.txt "${text}")
    install(FILES ${PROJECT_BINARY_DIR}/package/${stem}.txt DESTINATION .)
  endforeach()
  find_program(SONDREL_GROFF groff)
  if(SONDREL_GROFF)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/sondrel.txt
      COMMAND sh -c "groff -man -Tutf8 -rLL=78n -rHY=0 -P-cbou \"$0\" | sed 's/\\r$//; s/$/\\r/' > \"$1\""
              ${SONDREL_DOC_SOURCE}/sondrel.1 ${PROJECT_BINARY_DIR}/package/sondrel.txt
      DEPENDS ${SONDREL_DOC_SOURCE}/sondrel.1
      COMMENT "Rendering the man page as text for the ZIP" VERBATIM)
    add_custom_target(sondrel_manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/package/sondrel.txt)
    # Whatever builds the program renders the manual too, so that the ZIP is whole.
    add_dependencies(sondrel sondrel_manual_text)
    install(FILES ${PROJECT_BINARY_DIR}/package/sondrel.txt DESTINATION .)
  else()
    message(WARNING "groff not found (apt-get install groff-base): the ZIP will carry no "
                    "text manual")
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME sondrel-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

install(TARGETS sondrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The browser page, under the data folder: file:///usr/share/sondrel/web/index.html.
if(SONDREL_WEB)
  install(FILES ${SONDREL_WEB_OUTPUTS} DESTINATION ${CMAKE_INSTALL_DATADIR}/sondrel/web)
endif()

set(SONDREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sondrel)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${SONDREL_DOC_SOURCE}/quality.md
        DESTINATION ${SONDREL_DOC_DIR})
# The completion is written by a program of the build, which a cross build
# cannot run.
if(NOT CMAKE_CROSSCOMPILING)
  install(FILES ${PROJECT_BINARY_DIR}/sondrel.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sondrel)
endif()

if(NOT SONDREL_PACKAGE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${SONDREL_DOC_DIR})
  install(FILES ${SONDREL_DOC_SOURCE}/sondrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

# Debian's policy: compressed man page and changelog, the licence as `copyright`.
find_program(GZIP gzip REQUIRED)
set(packageDocs ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${packageDocs})
add_custom_command(
  OUTPUT ${packageDocs}/sondrel.1.gz ${packageDocs}/changelog.Debian.gz
  COMMAND ${GZIP} -9n -c ${SONDREL_DOC_SOURCE}/sondrel.1 > ${packageDocs}/sondrel.1.gz
  COMMAND ${GZIP} -9n -c ${SONDREL_DOC_SOURCE}/changelog.Debian > ${packageDocs}/changelog.Debian.gz
  DEPENDS ${SONDREL_DOC_SOURCE}/sondrel.1 ${SONDREL_DOC_SOURCE}/changelog.Debian
  VERBATIM)
add_custom_target(sondrel_package_documents ALL
                  DEPENDS ${packageDocs}/sondrel.1.gz ${packageDocs}/changelog.Debian.gz)
install(FILES ${packageDocs}/sondrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packageDocs}/changelog.Debian.gz ${SONDREL_DOC_SOURCE}/copyright
        DESTINATION ${SONDREL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sondrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "sondrel developers <sondrel@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/sondrel/sondrel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Dialogic VOX telephone recordings into WAVE files")
set(CPACK_PACKAGE_DESCRIPTION "sondrel converts telephone recordings and IVR prompts stored as
Dialogic VOX data (raw 4-bit ADPCM, recorded at 8000 or 6000 samples per
second) into 16-bit mono PCM WAVE files. It converts one file, a wildcard
batch or a whole tree of an archive, on every core, and never leaves a
half-written file under an output's name.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
