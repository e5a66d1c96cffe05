# Run by CPack once it has installed the files into its folder for the RPM,
# before rpmbuild packs them: every file and folder takes the time in
# SOURCE_DATE_EPOCH. CMake's install keeps a source file's own time, which in a
# fresh clone is newer than the commit (rpmbuild clamps it to the commit's) but
# in an older checkout may be older, and would stay in the package. The .deb
# and the tarball set their times by themselves.
if(CPACK_GENERATOR STREQUAL "RPM")
    execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
                            -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "could not set the times of the RPM's files")
    endif()
endif()
