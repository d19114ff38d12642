# What `cmake --install build [--prefix P]` puts under the prefix for
# Linux users, and the Debian package of it (cmake/DebianPackage.cmake):
#
#   bin/tarn-run, bin/trq        links into lib/tarndos
#   lib/tarndos/                 tarn-run laid out as in the source tree,
#                                what the build made beside it: the
#                                launcher, tools/tarn-run/*.py, tools/VERSION,
#                                scripts/dosbox-run, TARNDOS.COM, trq,
#                                trq-layout.txt, dos-tools/ (its DOS tools
#                                and the real-DOS disks' MBR.BIN)
#   share/man/man1/              tarn-run.1 and trq.1, made from --help
#   share/doc/tarndos/           the DOS manuals: TARNDOS.TXT, TRQFMT.TXT,
#                                LICENSE.TXT
#   share/bash-completion/completions/   tarn-run, and trq (a link to it)
#
# The installed tarn-run finds no source tree above its modules and so
# builds nothing (tools/tarn-run/helper_build.py). All of it is the "linux"
# component; the DOS release archives (cmake/Package.cmake) have theirs.
set(tarn_libdir lib/tarndos)

# The manual pages, from the tools' own --help (tools/man/manual_page.py),
# with the version both tools report. -B: the Python run here writes no
# __pycache__ into the source tree.
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/VERSION tarn_tools_version LIMIT_COUNT 1)
set(man_tool ${CMAKE_SOURCE_DIR}/tools/man/manual_page.py)
set(man_dir ${CMAKE_BINARY_DIR}/man)
file(GLOB tarn_run_modules ${CMAKE_SOURCE_DIR}/tools/tarn-run/*.py ${CMAKE_SOURCE_DIR}/tools/tarn-run/dosmachine/*.py)
add_custom_command(
  OUTPUT ${man_dir}/tarn-run.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
  COMMAND Python3::Interpreter -B ${man_tool} --exit-statuses ${CMAKE_SOURCE_DIR}/tools/man/tarn-run.sections
          ${man_dir}/tarn-run.1 "tarn-run ${tarn_tools_version}" ${TARN_VERSION_DATE}
          -- ${Python3_EXECUTABLE} -E -S -B ${CMAKE_SOURCE_DIR}/tools/tarn-run/tarn_run.py --help
  DEPENDS ${man_tool} ${CMAKE_SOURCE_DIR}/tools/man/tarn-run.sections ${tarn_run_modules}
  COMMENT "Writing the manual page tarn-run.1"
  VERBATIM)
add_custom_command(
  OUTPUT ${man_dir}/trq.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
  COMMAND Python3::Interpreter -B ${man_tool} ${CMAKE_SOURCE_DIR}/tools/man/trq.sections ${man_dir}/trq.1
          "trq ${tarn_tools_version}" ${TARN_VERSION_DATE} -- $<TARGET_FILE:trq> --help
  DEPENDS ${man_tool} ${CMAKE_SOURCE_DIR}/tools/man/trq.sections trq
  COMMENT "Writing the manual page trq.1"
  VERBATIM)
add_custom_target(manual_pages ALL DEPENDS ${man_dir}/tarn-run.1 ${man_dir}/trq.1)
# What lib/tarndos takes of the build: trq-layout.txt too.
add_dependencies(manual_pages tarn_run_files)

# The links of bin/ and of the completion, made here and installed as
# links.
set(link_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${link_dir}/bin ${link_dir}/completions)
foreach(tool tarn-run trq)
  file(CREATE_LINK ../${tarn_libdir}/${tool} ${link_dir}/bin/${tool} SYMBOLIC)
endforeach()
file(CREATE_LINK tarn-run ${link_dir}/completions/trq SYMBOLIC)

install(FILES ${link_dir}/bin/tarn-run ${link_dir}/bin/trq DESTINATION bin COMPONENT linux)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tarn-run DESTINATION ${tarn_libdir} COMPONENT linux)
install(TARGETS trq DESTINATION ${tarn_libdir} COMPONENT linux)
install(FILES ${CMAKE_BINARY_DIR}/TARNDOS.COM ${CMAKE_BINARY_DIR}/trq-layout.txt
        DESTINATION ${tarn_libdir} COMPONENT linux)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/tarn-run/ DESTINATION ${tarn_libdir}/tools/tarn-run COMPONENT linux
        FILES_MATCHING PATTERN "*.py" PATTERN "dos_tools" EXCLUDE PATTERN "__pycache__" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/tools/VERSION DESTINATION ${tarn_libdir}/tools COMPONENT linux)
# --version names the helper's version as its banner does, read from here.
install(FILES ${CMAKE_SOURCE_DIR}/src/run/version.h DESTINATION ${tarn_libdir}/src/run COMPONENT linux)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/dosbox-run DESTINATION ${tarn_libdir}/scripts COMPONENT linux)
# The DOS tools tarn-run and its machines start (the dosmachine_tools
# target), and the real-DOS disks' boot record where nasm made one.
set(dos_tools)
foreach(tool KEYS SCRDUMP CLS50 EXITREC STREAM FINDDOT POWEROFF HOSTWAIT)
  list(APPEND dos_tools ${CMAKE_BINARY_DIR}/dos-tools/${tool}.COM)
endforeach()
install(FILES ${dos_tools} DESTINATION ${tarn_libdir}/dos-tools COMPONENT linux)
install(FILES ${CMAKE_BINARY_DIR}/dos-tools/MBR.BIN DESTINATION ${tarn_libdir}/dos-tools COMPONENT linux OPTIONAL)

install(FILES ${man_dir}/tarn-run.1 ${man_dir}/trq.1 DESTINATION share/man/man1 COMPONENT linux)
install(FILES ${CMAKE_BINARY_DIR}/TARNDOS.TXT ${CMAKE_BINARY_DIR}/TRQFMT.TXT ${CMAKE_BINARY_DIR}/LICENSE.TXT
        DESTINATION share/doc/tarndos COMPONENT linux)
install(FILES ${CMAKE_SOURCE_DIR}/tools/completion/tarn-run.bash DESTINATION share/bash-completion/completions
        RENAME tarn-run COMPONENT linux)
install(FILES ${link_dir}/completions/trq DESTINATION share/bash-completion/completions COMPONENT linux)

# The Debian package (cmake/DebianPackage.cmake), beside the DOS archives.
add_custom_target(package_deb
                  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
