# What `cmake --install` puts where, and the two Debian packages made from it.
#
#   bin/                      the programs
#   lib/corwin/               the runtime, ui, component and control libraries
#                             (and, for a plain install, components.ini, their
#                             registry)
#   share/doc/corvana-exporter/  the suite's README, the administrator's guide
#                             in Spanish (GUIA.md), the changelogs, the
#                             copyright and a sample install root (examples/)
#   share/doc/corvana-desktop/   the changelogs and the copyright
#   share/man/                the manual pages, compressed, and their Spanish
#                             versions (share/man/es)
#   lib/systemd/system/       the exporter's service and timer
#   etc/logrotate.d/          the run log's rotation (/etc/logrotate.d for /usr)
#
# Every install rule belongs to one of three components:
#   exporter  the package corvana-exporter: the exporter and what it needs
#             without a screen (no Qt, no GStreamer);
#   desktop   the package corvana-desktop: the window libraries and the
#             programs that show or play something;
#   registry  a plain `cmake --install` only: the registry written for the
#             installed tree. The packages do not ship it: each package's
#             postinst registers its own component libraries into the registry
#             both share, and its prerm takes them out again.
#
# Programs find the libraries through $ORIGIN/../lib/corwin and libraries find
# each other through $ORIGIN, and the registry names its libraries relative to
# its own folder, so an installed tree works wherever it is moved. The build
# tree keeps its absolute registry.
#
# What is installed is built with its install run path already, and installed
# as it is: a run path that cmake --install had to change in place would get
# room for it in the build tree as trailing separators, empty elements that
# the loader takes for the current folder. Programs have $ORIGIN as a second
# element, where the build tree keeps their libraries beside them. What is
# not installed (the tests) keeps the absolute run path of the build tree.

set(CORWIN_INSTALL_LIBDIR lib/corwin)
set(CORWIN_EXPORTER_DOCDIR share/doc/corvana-exporter)

# Each package's programs, component libraries (registered by their
# DllRegisterServer) and other libraries. corwin_exporter and
# corvana_exporter_windows are the exporter's own shared library and its
# windows' plug-in, where the build makes them.
set(corwin_exporter_programs Pakto_eMail corwin-call corwin-regsvr corwin-unseal corwin-seal)
set(corwin_exporter_components Corwin_Texto)
set(corwin_exporter_libraries corwin_runtime corwin_ui corwin_exporter)
set(corwin_desktop_programs qns-jpeg corwin-terminal-emulator)
set(corwin_desktop_components QNS QuendaSys Vantor_DLL QNS_DLL_3 Corwin_Audio Corwin_Video)
set(corwin_desktop_libraries corwin_ui_qt QNSGauge QNSBarraVista corvana_exporter_windows)
# The exporter's logic may also be that shared library under the target name
# exporter_core (its file libcorwin_exporter.so).
if(TARGET exporter_core)
  get_target_property(corwin_type exporter_core TYPE)
  if(corwin_type STREQUAL "SHARED_LIBRARY")
    list(APPEND corwin_exporter_libraries exporter_core)
  endif()
endif()
# Without the windows' plug-in the windows are linked into Pakto_eMail, which
# then needs the Qt window library in its own package.
if(NOT TARGET corvana_exporter_windows)
  list(REMOVE_ITEM corwin_desktop_libraries corwin_ui_qt)
  list(APPEND corwin_exporter_libraries corwin_ui_qt)
endif()

# Some deliverables are built only where their dependencies exist.
foreach(package exporter desktop)
  foreach(kind programs components libraries)
    set(present)
    foreach(target IN LISTS corwin_${package}_${kind})
      if(TARGET ${target})
        list(APPEND present ${target})
      endif()
    endforeach()
    set(corwin_${package}_${kind} ${present})
  endforeach()
endforeach()

foreach(package exporter desktop)
  set_target_properties(${corwin_${package}_programs} PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${CORWIN_INSTALL_LIBDIR};$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
  set_target_properties(${corwin_${package}_components} ${corwin_${package}_libraries}
    PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${corwin_${package}_programs} RUNTIME DESTINATION bin COMPONENT ${package})
  install(TARGETS ${corwin_${package}_components} ${corwin_${package}_libraries}
    LIBRARY DESTINATION ${CORWIN_INSTALL_LIBDIR} COMPONENT ${package}
    NAMELINK_SKIP)
endforeach()

# ----- Documents ----------------------------------------------------------------
# The changelogs and the manual pages go in compressed the way Debian's tools
# compress them (gzip -9n: best, without name or time, so every build writes
# the same bytes): the suite's CHANGELOG as changelog.gz, the packages' own
# (packaging/debian/changelog) as changelog.Debian.gz.
set(corwin_changelogs
  ${CMAKE_SOURCE_DIR}/CHANGELOG:changelog.gz
  ${CMAKE_CURRENT_LIST_DIR}/debian/changelog:changelog.Debian.gz)
set(corwin_compressed_changelogs)
foreach(entry IN LISTS corwin_changelogs)
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 source)
  list(GET fields 1 name)
  set(compressed ${CMAKE_BINARY_DIR}/packaging/${name})
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  list(APPEND corwin_compressed_changelogs ${compressed})
endforeach()
add_custom_target(corwin_changelog ALL DEPENDS ${corwin_compressed_changelogs})

foreach(package exporter desktop)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${corwin_compressed_changelogs}
    DESTINATION share/doc/corvana-${package} COMPONENT ${package})
  # lintian's overrides, each with its reason.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian/corvana-${package}
    DESTINATION share/lintian/overrides COMPONENT ${package})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/GUIA.md
  DESTINATION ${CORWIN_EXPORTER_DOCDIR} COMPONENT exporter)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/
  DESTINATION ${CORWIN_EXPORTER_DOCDIR}/examples COMPONENT exporter)

# ----- Files written at install time ----------------------------------------------
# The units (their ExecStart names the installed program) and the log rotation
# depend on the prefix the tree is installed to, and so does the registry of a
# plain install, so they are written when the tree is installed.
install(CODE "
  set(CORWIN_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_files.cmake\")
" COMPONENT exporter)

set(corwin_component_files)
foreach(target IN LISTS corwin_exporter_components corwin_desktop_components)
  list(APPEND corwin_component_files "$<TARGET_FILE_NAME:${target}>")
endforeach()
install(CODE "
  set(CORWIN_INSTALL_LIBDIR \"${CORWIN_INSTALL_LIBDIR}\")
  set(CORWIN_COMPONENT_FILES \"${corwin_component_files}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_registry.cmake\")
" COMPONENT registry)

# ----- Debian packages --------------------------------------------------------------
# The maintainer scripts name the component libraries each package registers,
# which depend on what this build makes.
foreach(package exporter desktop)
  set(files)
  foreach(target IN LISTS corwin_${package}_components)
    list(APPEND files "$<TARGET_FILE_NAME:${target}>")
  endforeach()
  list(JOIN files " " CORWIN_COMPONENT_FILES)
  foreach(script postinst prerm postrm)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/corvana-${package}.${script}.in
      ${CMAKE_BINARY_DIR}/packaging/${package}/${script}.in @ONLY)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/${package}/${script}
      INPUT ${CMAKE_BINARY_DIR}/packaging/${package}/${script}.in
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
  endforeach()
endforeach()

# The packages' version is the suite's with the Debian revision of the newest
# entry of packaging/debian/changelog (corvana (1.0.0-1)), which must be an
# entry for this version of the suite.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog corwin_newest_entry LIMIT_COUNT 1)
if(NOT corwin_newest_entry MATCHES "^corvana \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not start with an entry "
    "'corvana (VERSION-REVISION) ...': ${corwin_newest_entry}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest entry of packaging/debian/changelog is for "
    "${CMAKE_MATCH_1}, not for this version ${PROJECT_VERSION}: add an entry.")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvana)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Corvana maintainers <corvana@example.com>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL exporter desktop)
set(CPACK_COMPONENT_DESKTOP_DEPENDS exporter)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE corvana)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop libraries need the runtime, which corvana-exporter ships: found
# in the build tree, and left to the package dependency above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_EXPORTER_PACKAGE_NAME corvana-exporter)
set(CPACK_DEBIAN_EXPORTER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_EXPORTER_PACKAGE_DEPENDS "adduser, tzdata")
set(CPACK_DEBIAN_EXPORTER_DESCRIPTION
  "attendance terminal exporter, headless\n\
Pakto_eMail visits every attendance terminal listed in its install root,\n\
keeps their records and mails the sealed record file to the payroll office.\n\
A systemd timer runs it every 30 minutes once the administrator enables it.\n\
.\n\
This package holds what a server without a screen needs: the exporter, the\n\
component runtime with its text components, the tools corwin-call,\n\
corwin-regsvr, corwin-seal and corwin-unseal, the manual pages and a sample\n\
install root.")
set(CPACK_DEBIAN_EXPORTER_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/exporter/postinst
  ${CMAKE_BINARY_DIR}/packaging/exporter/prerm
  ${CMAKE_BINARY_DIR}/packaging/exporter/postrm
  ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME corvana-desktop)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION x11)
# The font the windows were laid out for, and Qt's own Spanish texts for the
# standard buttons and dialogs; both are data the libraries load at run time.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "fonts-liberation2, qt6-translations-l10n")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
  "window and media components of the Corvana suite\n\
The component libraries the desktop programs of the Corvana suite share\n\
that show windows or play media: progress and information windows, gauges\n\
and bars, photo and screen capture, audio and video playback, and the\n\
exporter's own windows (Pakto_eMail --gui).\n\
.\n\
It also holds qns-jpeg and corwin-terminal-emulator, which emulates\n\
attendance terminals on loopback for trials. A server without a screen\n\
needs only corvana-exporter.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/desktop/postinst
  ${CMAKE_BINARY_DIR}/packaging/desktop/prerm
  ${CMAKE_BINARY_DIR}/packaging/desktop/postrm)
include(CPack)
