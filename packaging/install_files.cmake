# Run by `cmake --install` (and by cpack, for corvana-exporter) after the
# programs are in place. Given CORWIN_SOURCE_DIR.

set(corwin_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# ----- systemd units ---------------------------------------------------------------
# ExecStart names the program where this tree is installed (DESTDIR is a
# staging folder, not part of it).

set(CORWIN_BINDIR "${CMAKE_INSTALL_PREFIX}/bin")
foreach(unit corvana-exporter.service corvana-exporter.timer)
  set(target "${corwin_prefix}/lib/systemd/system/${unit}")
  message(STATUS "Installing: ${target}")
  configure_file("${CORWIN_SOURCE_DIR}/packaging/systemd/${unit}.in" "${target}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
endforeach()

# ----- Log rotation ------------------------------------------------------------------
# Configuration of a tree installed to /usr lives in /etc, as everywhere on
# the system; any other prefix keeps it in PREFIX/etc.

# file(INSTALL) puts DESTDIR in front of the destination itself.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(corwin_sysconfdir "/etc")
else()
  set(corwin_sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()
file(INSTALL "${CORWIN_SOURCE_DIR}/packaging/logrotate/corvana"
  DESTINATION "${corwin_sysconfdir}/logrotate.d")
