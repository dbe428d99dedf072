# Run by `cmake --install` (and by cpack) after the programs and libraries are
# in place. Given CORWIN_SOURCE_DIR, CORWIN_INSTALL_LIBDIR and
# CORWIN_COMPONENT_FILES (the component libraries' file names).

set(corwin_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(corwin_libdir "${corwin_prefix}/${CORWIN_INSTALL_LIBDIR}")
set(corwin_registry "${corwin_libdir}/components.ini")

# ----- The component registry ----------------------------------------------------
# The installed corwin-regsvr registers every component library into a fresh
# registry; each Library entry is then cut to the file name, which the runtime
# takes from the registry's own folder.

message(STATUS "Registering components: ${corwin_registry}")
if(IS_DIRECTORY "${corwin_registry}")
  message(FATAL_ERROR "Cannot write the component registry ${corwin_registry}: "
    "a folder of that name is in the way.")
endif()
file(REMOVE "${corwin_registry}")
set(corwin_libraries)
foreach(name IN LISTS CORWIN_COMPONENT_FILES)
  list(APPEND corwin_libraries "${corwin_libdir}/${name}")
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "CORWIN_REGISTRY=${corwin_registry}"
          "${corwin_prefix}/bin/corwin-regsvr" ${corwin_libraries}
  RESULT_VARIABLE corwin_status
  OUTPUT_VARIABLE corwin_output
  ERROR_VARIABLE corwin_output)
file(REMOVE "${corwin_registry}.lock")
if(NOT corwin_status EQUAL 0 OR NOT EXISTS "${corwin_registry}")
  message(FATAL_ERROR "Cannot write the component registry ${corwin_registry} "
    "(corwin-regsvr ended with ${corwin_status}):\n${corwin_output}"
    "Install into a prefix you may write to, or register the libraries later with "
    "CORWIN_REGISTRY=FILE corwin-regsvr LIBRARY...")
endif()
file(READ "${corwin_registry}" corwin_entries)
string(REGEX REPLACE "Library=[^\r\n]*/" "Library=" corwin_entries "${corwin_entries}")
file(WRITE "${corwin_registry}" "${corwin_entries}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${corwin_registry}")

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
