# Installation of the program folder. The server finds its tools, its
# separator image, ENTORNO.INI and its templates beside its own executable,
# so the prefix itself is the program folder:
#   <prefix>/qorscan, qorscan-ocr, qorscan-probe, qorscan-plantillas, FINAREA.jpg
#   <prefix>/imagemagick/policy.xml    the ImageMagick policy of the programs
#   <prefix>/ENTORNO.INI.example      (ENTORNO.INI itself is the administrator's)
#   <prefix>/IND/  and  <prefix>/ind -> IND
#   <prefix>/share/...                 schema, example templates, systemd unit,
#                                      log rotation, install-service.sh
# An existing ENTORNO.INI and existing templates are never touched, so a new
# version can be installed over a running installation.
#
# This file is read twice: at configure time (the install rules) and, through
# install(SCRIPT), at install time, when it writes the files that carry the
# prefix given to `cmake --install --prefix`.

if(QORSCAN_INSTALL_STEP)
  # Install time: CMAKE_INSTALL_PREFIX is the prefix being installed into.
  set(QORSCAN_PREFIX "${CMAKE_INSTALL_PREFIX}")
  if(QORSCAN_PREFIX MATCHES "[ \t]")
    # ExecStart= and the GS_OCRF command line split at blanks.
    message(WARNING "The prefix '${QORSCAN_PREFIX}' holds blanks: the unit and GS_OCRF need a prefix without them")
  endif()
  set(pkg "${QORSCAN_SOURCE_DIR}/packaging")
  set(gen "${QORSCAN_GEN_DIR}")
  file(REMOVE_RECURSE "${gen}")
  file(MAKE_DIRECTORY "${gen}/examples")

  configure_file("${pkg}/qorscan.service.in" "${gen}/qorscan.service" @ONLY)

  # The server reads its settings as Windows-1252 text with CR LF line ends,
  # like every text file it shares with Windows clients.
  configure_file("${pkg}/ENTORNO.INI.example.in" "${gen}/ENTORNO.INI.utf8" @ONLY)
  execute_process(
    COMMAND sh -c "sed 's/$/\\r/' \"$1\" | iconv -f UTF-8 -t WINDOWS-1252 >\"$2\""
            sh "${gen}/ENTORNO.INI.utf8" "${gen}/ENTORNO.INI.example"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ENTORNO.INI.example could not be written (iconv: ${rc})")
  endif()

  # Example templates: the invoice document type and three supplier templates.
  execute_process(COMMAND bash "${QORSCAN_SOURCE_DIR}/scripts/demo/templates.sh" "${gen}/examples"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The example templates could not be written (${rc})")
  endif()

  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}" TYPE FILE FILES "${gen}/ENTORNO.INI.example")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/systemd" TYPE FILE
       FILES "${gen}/qorscan.service")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/examples" TYPE DIRECTORY
       FILES "${gen}/examples/IND")

  # IND/ is made only when missing: a reinstall keeps the rights that
  # install-service.sh gave it (the service writes fetched templates there).
  set(ind_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/IND")
  if(NOT IS_DIRECTORY "${ind_dir}")
    message(STATUS "Installing: ${ind_dir}")
    file(MAKE_DIRECTORY "${ind_dir}")
  endif()

  # "ind" and "IND" name one folder for people's tools as they do for the server.
  set(link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/ind")
  if(IS_SYMLINK "${link}" OR NOT EXISTS "${link}")
    message(STATUS "Installing: ${link} -> IND")
    file(CREATE_LINK IND "${link}" SYMBOLIC)
  else()
    message(WARNING "${link} exists and is not a symbolic link; left as it is")
  endif()
  return()
endif()

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/qorscan CACHE PATH "Install prefix (the program folder)" FORCE)
endif()

install(TARGETS qorscan qorscan-ocr qorscan-probe qorscan-plantillas RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/data/FINAREA.jpg DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/data/imagemagick/policy.xml DESTINATION imagemagick)
install(FILES ${CMAKE_SOURCE_DIR}/data/sql/schema.sql ${CMAKE_SOURCE_DIR}/data/sql/demo_data.sql
        DESTINATION share/sql)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/qorscan.logrotate DESTINATION share/logrotate
        RENAME qorscan)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/README-service.md DESTINATION share/doc)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/install-service.sh DESTINATION share)

install(CODE "set(QORSCAN_INSTALL_STEP 1)
set(QORSCAN_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(QORSCAN_GEN_DIR \"${CMAKE_BINARY_DIR}/packaging-install\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_FILE})
install(CODE "unset(QORSCAN_INSTALL_STEP)")
