# The Windows package: `cpack` in the build tree makes qorval-<version>-win64.zip. It is flat, so
# unzipping it into C:\QORVAL gives C:\QORVAL\qorval.exe:
#   qorval.exe, qorval-nightly.cmd      the program and the scheduled task's script
#   README.txt, LICENSE.txt             plain text with CR LF line ends
#   example\                            a board meant for C:\BBS: its configuration names its
#                                       files with Windows paths, its bulletins in C:\BBS\BULLETIN
set(QORVAL_WINDOWS_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/windows)
set(QORVAL_PACKAGE_STAGING ${CMAKE_BINARY_DIR}/package)

install(TARGETS qorval RUNTIME DESTINATION .)
# The texts and the script are kept with LF line ends in the source tree; cmd.exe and Notepad want
# CR LF.
foreach(text README.txt qorval-nightly.cmd)
  configure_file(${QORVAL_WINDOWS_PACKAGING}/${text} ${QORVAL_PACKAGE_STAGING}/${text} @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${QORVAL_PACKAGE_STAGING}/${text} DESTINATION .)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${QORVAL_PACKAGE_STAGING}/LICENSE.txt @ONLY NEWLINE_STYLE WIN32)
install(FILES ${QORVAL_PACKAGE_STAGING}/LICENSE.txt DESTINATION .)
# The board's files are bytes (CP437, CR LF) and go in as they are: the colour scheme and the
# callers log of the example board, with the configuration of the same board in C:\BBS.
install(FILES ${QORVAL_WINDOWS_PACKAGING}/QORVAL.CFG examples/QORVAL.CLR examples/CALLERS.LOG DESTINATION example)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qorval)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Top Ten Message Posters bulletins from a BBS callers log")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
