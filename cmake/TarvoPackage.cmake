# The Windows zip of the install tree, made with cpack (`cpack -G ZIP` in the cross build): it
# holds exactly what `cmake --install` puts into the prefix. The Debian packages are built from
# debian/ with dpkg-buildpackage.
if(NOT PROJECT_IS_TOP_LEVEL OR NOT WIN32)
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

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tarvo-eventlog-${PROJECT_VERSION}-win64)

include(CPack)
