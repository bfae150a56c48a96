# Packages of the install tree made with cpack: a Debian package on Linux (`cpack -G DEB`) and a
# zip on Windows (`cpack -G ZIP` in the cross build). Each holds exactly what `cmake --install`
# puts into the prefix, so the man pages, the shell completion and the deploy files go in
# whenever the build installs them.
if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()

set(CPACK_PACKAGE_NAME tarvo-eventlog)
set(CPACK_PACKAGE_VENDOR "Tarvo contributors")
set(CPACK_PACKAGE_CONTACT "Tarvo contributors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Event logger library for plant-supervision processes")
set(CPACK_PACKAGE_DESCRIPTION
    "Every process of an installation records its operational events through this library: one \
bounded text record per event goes to the installation's event queue, the day's file in the \
alarm directory and, for system events, the operating system's event log. With the C and C++ \
headers, the tarvo-eventlog command-line tool and an example site file. License: MIT.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME tarvo-eventlog-${PROJECT_VERSION}-win64)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarvo contributors")
    # The dependencies are read from the library and the tool where dpkg-shlibdeps is there.
    find_program(TARVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(TARVO_DPKG_SHLIBDEPS)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libsystemd0")
    endif()
    # A shlibs file and the trigger that runs ldconfig after the install.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()

include(CPack)
