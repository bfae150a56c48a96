# What `cmake --install` puts into the prefix: the shared library (with its import library on
# Windows), the public headers, the tool, a pkg-config file and a CMake package. Nothing of the
# tests and nothing of GoogleTest is installed.
include(GNUInstallDirs)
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
