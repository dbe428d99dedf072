# Run by a plain `cmake --install` (the component registry, which the Debian
# packages do not ship) after the programs and libraries are in place. Given
# CORWIN_INSTALL_LIBDIR and CORWIN_COMPONENT_FILES (the component libraries'
# file names).

set(corwin_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(corwin_libdir "${corwin_prefix}/${CORWIN_INSTALL_LIBDIR}")
set(corwin_registry "${corwin_libdir}/components.ini")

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
file(REMOVE "${corwin_registry}.lock" "${corwin_libdir}/.components.ini.lock")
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
