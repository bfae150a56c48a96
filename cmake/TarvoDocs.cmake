# The man pages, built from docs/man/*.scd with scdoc, and the bash completion of the tool:
# their build and install rules. Linux only: the Windows build ships neither.
if(WIN32)
    return()
endif()
include(GNUInstallDirs)

find_program(TARVO_SCDOC scdoc)
set(TARVO_MAN_PAGES tarvo-eventlog.1 tarvo_eventlog.3)
set(TARVO_MAN_DIR ${PROJECT_BINARY_DIR}/man)
if(TARVO_SCDOC)
    set(built)
    foreach(page ${TARVO_MAN_PAGES})
        set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
        add_custom_command(OUTPUT ${TARVO_MAN_DIR}/${page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVO_MAN_DIR}
            COMMAND ${TARVO_SCDOC} < ${source} > ${TARVO_MAN_DIR}/${page}
            DEPENDS ${source}
            COMMENT "Man page ${page}"
            VERBATIM)
        list(APPEND built ${TARVO_MAN_DIR}/${page})
        string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
        install(FILES ${TARVO_MAN_DIR}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    endforeach()
    add_custom_target(tarvo_man_pages ALL DEPENDS ${built})
else()
    message(STATUS "scdoc not found: the man pages are not built (Debian package scdoc)")
endif()

# The completion goes where bash-completion looks for it, under the install prefix.
set(TARVO_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_get_variable(completionsdir bash-completion completionsdir)
    pkg_get_variable(completionsprefix bash-completion prefix)
    if(completionsdir AND completionsprefix AND completionsdir MATCHES "^${completionsprefix}/")
        string(LENGTH "${completionsprefix}/" skip)
        string(SUBSTRING "${completionsdir}" ${skip} -1 TARVO_BASH_COMPLETION_DIR)
    endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/tarvo-eventlog.bash
    DESTINATION ${TARVO_BASH_COMPLETION_DIR} RENAME tarvo-eventlog)
