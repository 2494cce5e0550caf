# Install rules of the viewer and the server (the packages in debian/ take them from here).
# The viewer's libraries live in a folder of their own; the server's M routines, their
# objects and the call-in table where cmake/WhmrInstalledPaths.cmake says, so that a build
# with -DWHMR_INSTALLED_PATHS=ON finds them once installed.
include(GNUInstallDirs)

set(WHMR_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/whmr")
set(WHMR_APP_ID "org.whmr.viewer")

# The viewer, its shared host library and the control's module.
set_target_properties(whmr mqWHealthMR PROPERTIES
    INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}/whmr")
install(TARGETS whmr RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS whmr_host mqWHealthMR LIBRARY DESTINATION "${WHMR_PRIVATE_LIBDIR}")
if(WHMR_INSTALLED_PATHS)
    target_compile_definitions(whmr_shell PRIVATE
        WHMR_INSTALLED_SERVER="${CMAKE_INSTALL_FULL_SBINDIR}/whmr-server"
        WHMR_INSTALLED_MODULE="${CMAKE_INSTALL_FULL_LIBDIR}/whmr/mqWHealthMR.so")
endif()
install(FILES "${CMAKE_SOURCE_DIR}/data/${WHMR_APP_ID}.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/data/${WHMR_APP_ID}.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_SOURCE_DIR}/data/${WHMR_APP_ID}.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# The server: an administrator's command, linked with GT.M from its own folder.
if(TARGET whmr-server)
    get_property(whmr_gtm_dist GLOBAL PROPERTY WHMR_GTM_DIST)
    set_target_properties(whmr-server PROPERTIES INSTALL_RPATH "${whmr_gtm_dist}")
    install(TARGETS whmr-server RUNTIME DESTINATION "${CMAKE_INSTALL_SBINDIR}")
    get_property(whmr_m_source GLOBAL PROPERTY WHMR_M_BUILD_SOURCE)
    get_property(whmr_m_objects GLOBAL PROPERTY WHMR_M_BUILD_OBJECTS)
    get_property(whmr_callin_table GLOBAL PROPERTY WHMR_CALLIN_BUILD_TABLE)
    # Sources for $TEXT, objects compiled by the build for the GT.M it was built with. The objects
    # are installed after the sources and keep their later times, so GT.M never tries to compile
    # a routine again into the read-only folder.
    install(DIRECTORY "${whmr_m_source}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/whmr-server/m"
        FILES_MATCHING PATTERN "*.m")
    install(FILES "${whmr_callin_table}" DESTINATION "${CMAKE_INSTALL_DATADIR}/whmr-server")
    install(DIRECTORY "${whmr_m_objects}/" DESTINATION "${CMAKE_INSTALL_LIBDIR}/whmr-server/mobj"
        FILES_MATCHING PATTERN "*.o")
endif()
