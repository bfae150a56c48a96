# What `cmake --install` puts into the prefix: the shared library (with its import library on
# Windows, for mingw and for MSVC, and its module-definition file), the public headers, the
# tool, a pkg-config file, a CMake package, and in the doc directory the license and an example
# site file. Nothing of the tests and nothing of GoogleTest is installed.
include(GNUInstallDirs)
# The package's own doc directory; CMAKE_INSTALL_DOCDIR is left to a project that adds this tree.
set(TARVO_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvo-eventlog)
include(CMakePackageConfigHelpers)

set_target_properties(tarvo_eventlog PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS tarvo_eventlog EXPORT TarvoEventLogTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tarvo-eventlog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/eventlog/tarvo_eventlog.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The C++ wrapper over the C interface.
install(FILES ${PROJECT_SOURCE_DIR}/eventlog/tarvo_eventlog.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} OPTIONAL)

# pkg-config: paths relative to the .pc file, so that `cmake --install --prefix` anywhere works.
file(RELATIVE_PATH TARVO_PC_PREFIX_FROM_PCFILEDIR
    "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" TARVO_PC_PREFIX_FROM_PCFILEDIR "${TARVO_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvo_eventlog.pc.in
    ${PROJECT_BINARY_DIR}/tarvo_eventlog.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvo_eventlog.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The CMake package.
set(TARVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TarvoEventLog)
install(EXPORT TarvoEventLogTargets NAMESPACE TarvoEventLog::
    DESTINATION ${TARVO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarvoEventLogConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TarvoEventLogConfig.cmake
    INSTALL_DESTINATION ${TARVO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarvoEventLogConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarvoEventLogConfig.cmake
    ${PROJECT_BINARY_DIR}/TarvoEventLogConfigVersion.cmake
    DESTINATION ${TARVO_CMAKE_DIR})

# The license and an example site file with every key.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/examples/site.conf
    DESTINATION ${TARVO_INSTALL_DOCDIR})
if(NOT WIN32)
    # Where a Debian system looks for a package's license.
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${TARVO_INSTALL_DOCDIR}
        RENAME copyright)
endif()

# The files that set up the system's log collection for the library, where the tree has them.
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/deploy)
    # A script keeps its execute bit (deploy/rsyslog/send-tails.sh).
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/deploy/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvo-eventlog/deploy USE_SOURCE_PERMISSIONS)
endif()

# Windows users without mingw: the module-definition file beside the DLL, and an import library
# in the format that the Microsoft linker reads, made from it.
if(WIN32)
    set(TARVO_DEF_FILE ${PROJECT_SOURCE_DIR}/eventlog/tarvo_eventlog.def)
    install(FILES ${TARVO_DEF_FILE} DESTINATION ${CMAKE_INSTALL_BINDIR})
    get_filename_component(TARVO_TOOL_DIR ${CMAKE_CXX_COMPILER} DIRECTORY)
    find_program(TARVO_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool HINTS ${TARVO_TOOL_DIR})
    if(TARVO_DLLTOOL)
        set(TARVO_MSVC_IMPORT_LIB ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/tarvo_eventlog.lib)
        add_custom_command(OUTPUT ${TARVO_MSVC_IMPORT_LIB}
            COMMAND ${TARVO_DLLTOOL} -m i386:x86-64 -d ${TARVO_DEF_FILE}
                    -D tarvo_eventlog.dll -l ${TARVO_MSVC_IMPORT_LIB}
            DEPENDS ${TARVO_DEF_FILE}
            COMMENT "The import library for the Microsoft linker")
        add_custom_target(tarvo_msvc_import_lib ALL DEPENDS ${TARVO_MSVC_IMPORT_LIB})
        install(FILES ${TARVO_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
    else()
        message(STATUS "Tarvo: no dlltool: only the .def file is installed for the Microsoft linker")
    endif()
endif()

# A distribution's package (debian/rules) puts the pieces of a Linux node where the system reads
# them, beside the copies in share/tarvo-eventlog/deploy: the units (installed, never enabled by
# this), the sysusers.d, tmpfiles.d and sysctl.d entries, a site file /etc/tarvo/site.conf that
# names the alarm directory which the tmpfiles entry makes, and the lnav format of the day files
# in the directory where lnav reads system formats. The directories are systemd's own
# (its pkg-config file) where it has them.
option(TARVO_INSTALL_SYSTEM_FILES
       "Install the units, the sysusers, tmpfiles and sysctl entries, /etc/tarvo/site.conf and the lnav format where the system reads them (distribution packages)"
       OFF)
if(TARVO_INSTALL_SYSTEM_FILES AND NOT WIN32)
    set(TARVO_SYSTEMD_DIRS
        systemdsystemunitdir lib/systemd/system
        sysusersdir lib/sysusers.d
        tmpfilesdir lib/tmpfiles.d
        sysctldir lib/sysctl.d)
    find_package(PkgConfig QUIET)
    while(TARVO_SYSTEMD_DIRS)
        list(POP_FRONT TARVO_SYSTEMD_DIRS variable fallback)
        set(TARVO_${variable} ${CMAKE_INSTALL_PREFIX}/${fallback})
        if(PkgConfig_FOUND)
            pkg_get_variable(found systemd ${variable})
            if(found)
                set(TARVO_${variable} ${found})
            endif()
        endif()
    endwhile()
    set(TARVO_DEPLOY ${PROJECT_SOURCE_DIR}/deploy/systemd)
    install(FILES ${TARVO_DEPLOY}/tarvo-eventlog-queue.service
        ${TARVO_DEPLOY}/tarvo-eventlog-reader.service DESTINATION ${TARVO_systemdsystemunitdir})
    install(FILES ${TARVO_DEPLOY}/tarvo-eventlog.sysusers.conf DESTINATION ${TARVO_sysusersdir}
        RENAME tarvo-eventlog.conf)
    install(FILES ${TARVO_DEPLOY}/tarvo-eventlog.tmpfiles.conf DESTINATION ${TARVO_tmpfilesdir}
        RENAME tarvo-eventlog.conf)
    install(FILES ${TARVO_DEPLOY}/tarvo-eventlog.sysctl.conf DESTINATION ${TARVO_sysctldir}
        RENAME 60-tarvo-eventlog.conf)
    # The example site file with the alarm directory of the tmpfiles entry set.
    file(READ ${PROJECT_SOURCE_DIR}/examples/site.conf TARVO_SITE_TEXT)
    string(REPLACE "\n#ALMPATH=/var/plant/alm\n" "\nALMPATH=/var/lib/tarvo-eventlog/alm\n"
        TARVO_SITE_SET "${TARVO_SITE_TEXT}")
    if(TARVO_SITE_SET STREQUAL TARVO_SITE_TEXT)
        message(FATAL_ERROR "examples/site.conf has no line #ALMPATH=/var/plant/alm to set")
    endif()
    file(WRITE ${PROJECT_BINARY_DIR}/site.conf "${TARVO_SITE_SET}")
    install(FILES ${PROJECT_BINARY_DIR}/site.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/tarvo)
    install(FILES ${PROJECT_SOURCE_DIR}/deploy/lnav/tarvo_eventlog.json
        ${PROJECT_SOURCE_DIR}/deploy/lnav/tarvo-mark-banners.lnav
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/lnav/formats/tarvo)
endif()
