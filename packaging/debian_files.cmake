# Run by CPack in the package's staging tree: Debian wants man pages and changelogs compressed
# with gzip -9n (no name or time stamp in the header, so the package builds the same each time),
# and lintian finds the package's explained exceptions in its overrides folder.
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE roots LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/tovrix")
if(NOT roots)
    message(FATAL_ERROR "No share/doc/tovrix under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
list(GET roots 0 doc)
get_filename_component(prefix ${doc}/../../.. ABSOLUTE)

file(GLOB pages ${prefix}/${CPACK_TOVRIX_MANDIR}/man*/*.[1-9])
foreach(page IN LISTS pages)
    execute_process(COMMAND ${GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

execute_process(COMMAND ${GZIP} -9nc ${CPACK_TOVRIX_CHANGELOG}
    OUTPUT_FILE ${doc}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY ${prefix}/share/lintian/overrides)
file(COPY_FILE ${CPACK_TOVRIX_LINTIAN_OVERRIDES} ${prefix}/share/lintian/overrides/tovrix)
