# What `cmake --install` puts where, and the Debian package made from it.
#
#   bin/                      the programs
#   lib/corwin/               the runtime, ui, component and control libraries
#                             and components.ini, their registry
#   share/doc/corvana/examples  a sample install root
#   lib/systemd/system/       the exporter's service and timer
#   etc/logrotate.d/          the run log's rotation (/etc/logrotate.d for /usr)
#
# Programs find the libraries through $ORIGIN/../lib/corwin and libraries find
# each other through $ORIGIN, and the registry names its libraries relative to
# its own folder, so an installed tree works wherever it is moved. The build
# tree keeps its absolute run path and registry.

set(CORWIN_INSTALL_LIBDIR lib/corwin)

set(corwin_programs Pakto_eMail corwin-call corwin-regsvr corwin-unseal
                    corwin-terminal-emulator qns-jpeg)
# Libraries whose classes are registered by their DllRegisterServer.
set(corwin_components QNS QuendaSys Vantor_DLL QNS_DLL_3 Corwin_Texto Corwin_Audio
                      Corwin_Video)
set(corwin_libraries corwin_runtime corwin_ui corwin_ui_qt QNSGauge QNSBarraVista)

# Some deliverables are built only where their dependencies exist.
foreach(list corwin_programs corwin_components corwin_libraries)
  set(present)
  foreach(target IN LISTS ${list})
    if(TARGET ${target})
      list(APPEND present ${target})
    endif()
  endforeach()
  set(${list} ${present})
endforeach()

set_target_properties(${corwin_programs} PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CORWIN_INSTALL_LIBDIR}")
set_target_properties(${corwin_components} ${corwin_libraries} PROPERTIES
  INSTALL_RPATH "$ORIGIN")

install(TARGETS ${corwin_programs} RUNTIME DESTINATION bin)
install(TARGETS ${corwin_components} ${corwin_libraries}
  LIBRARY DESTINATION ${CORWIN_INSTALL_LIBDIR}
  NAMELINK_SKIP)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/
  DESTINATION share/doc/corvana/examples)

# The registry, the units (their ExecStart names the installed program) and
# the log rotation depend on the prefix the tree is installed to, so they are
# written when it is installed.
set(corwin_component_files)
foreach(target IN LISTS corwin_components)
  list(APPEND corwin_component_files "$<TARGET_FILE_NAME:${target}>")
endforeach()
install(CODE "
  set(CORWIN_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(CORWIN_INSTALL_LIBDIR \"${CORWIN_INSTALL_LIBDIR}\")
  set(CORWIN_COMPONENT_FILES \"${corwin_component_files}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_files.cmake\")
")

# ----- Debian package ----------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvana)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Corvana maintainers <corvana@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "attendance terminal exporter and component libraries")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Attendance terminal exporter and component libraries.\n\
Pakto_eMail visits every attendance terminal listed in its install root,\n\
keeps their records and mails the sealed record file to the payroll office.\n\
A systemd timer runs it every 30 minutes once enabled. The component\n\
libraries, corwin-call and the other tools come with it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
  ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
  ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
