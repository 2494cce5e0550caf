# Included by server/CMakeLists.txt before engine/ writes WhmrServerPaths.h: with
# WHMR_INSTALLED_PATHS the server looks for its M routines, their objects and the call-in
# table where cmake/WhmrInstall.cmake installs them instead of in the build tree. The build
# tree's folders are kept as global properties for the install rules.
option(WHMR_INSTALLED_PATHS "Bake the installed paths into the programs (for packages)" OFF)

set_property(GLOBAL PROPERTY WHMR_M_BUILD_SOURCE "${WHMR_M_SOURCE}")
set_property(GLOBAL PROPERTY WHMR_M_BUILD_OBJECTS "${WHMR_M_OBJECTS}")
set_property(GLOBAL PROPERTY WHMR_CALLIN_BUILD_TABLE "${WHMR_CALLIN_TABLE}")

if(WHMR_INSTALLED_PATHS)
    include(GNUInstallDirs)
    set(WHMR_M_SOURCE "${CMAKE_INSTALL_FULL_DATADIR}/whmr-server/m")
    set(WHMR_M_OBJECTS "${CMAKE_INSTALL_FULL_LIBDIR}/whmr-server/mobj")
    set(WHMR_CALLIN_TABLE "${CMAKE_INSTALL_FULL_DATADIR}/whmr-server/whmr.ci")
    # libgtmshr.so has no soname: link it by name (found through the run path), not by its
    # full path, so that the package tools can tell which package it comes from.
    set_target_properties(gtmshr PROPERTIES IMPORTED_NO_SONAME TRUE)
endif()
