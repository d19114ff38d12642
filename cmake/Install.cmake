# What `cmake --install build [--prefix P]` puts under the prefix for
# Linux users, and the Debian package of it (cmake/DebianPackage.cmake):
#
#   bin/tarn-run, bin/trq        links into lib/tarndos
#   lib/tarndos/                 tarn-run laid out as in the source tree,
#                                what the build made beside it: the
#                                launcher, tools/tarn-run's modules,
#                                tools/VERSION,
#                                scripts/dosbox-run, TARNDOS.COM, trq,
#                                trq-layout.txt, helper-version.txt,
#                                dos-tools/ (its DOS tools and the real-DOS
#                                disks' MBR.BIN)
#   share/man/man1/              tarn-run.1.gz and trq.1.gz, made from --help
#   share/doc/tarndos/           the DOS manuals: TARNDOS.TXT, TRQFMT.TXT,
#                                LICENSE.TXT
#   share/bash-completion/completions/   tarn-run, and trq (a link to it)
#
# The installed tarn-run finds no source tree above its modules and so
# builds nothing (tools/tarn-run/tarnrun/helper_build.py). All of it is the "linux"
# component; the DOS release archives (cmake/Package.cmake) have theirs,
# and the Debian package adds the "debian" one: share/doc/tarndos/copyright
# and changelog.gz.
set(tarn_libdir lib/tarndos)

# The manual pages, from the tools' own --help (tools/man/manual_page.py),
# with the version both tools report; installed compressed, as man reads
# them and Debian ships them (gzip -n: no name or time in them, so the same
# source gives the same bytes). -B: the Python run here writes no
# __pycache__ into the source tree.
find_program(GZIP gzip REQUIRED)
# Both versions and the helper's date are in what these files write.
set(version_files ${CMAKE_SOURCE_DIR}/tools/VERSION ${CMAKE_SOURCE_DIR}/src/run/version.h)
set(man_tool ${CMAKE_SOURCE_DIR}/tools/man/manual_page.py)
set(man_dir ${CMAKE_BINARY_DIR}/man)
file(GLOB tarn_run_modules ${CMAKE_SOURCE_DIR}/tools/tarn-run/*.py ${CMAKE_SOURCE_DIR}/tools/tarn-run/tarnrun/*.py
     ${CMAKE_SOURCE_DIR}/tools/tarn-run/dosmachine/*.py)
add_custom_command(
  OUTPUT ${man_dir}/tarn-run.1 ${man_dir}/tarn-run.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
  COMMAND Python3::Interpreter -B ${man_tool} --exit-statuses ${CMAKE_SOURCE_DIR}/tools/tarn-run/tarnrun/exit_statuses.py
          ${CMAKE_SOURCE_DIR}/tools/man/tarn-run.sections
          ${man_dir}/tarn-run.1 "tarn-run ${TARN_TOOLS_VERSION}" ${TARN_VERSION_DATE}
          -- ${Python3_EXECUTABLE} -E -S -B ${CMAKE_SOURCE_DIR}/tools/tarn-run/tarn_run.py --help
  COMMAND ${GZIP} -9nkf ${man_dir}/tarn-run.1
  DEPENDS ${man_tool} ${CMAKE_SOURCE_DIR}/tools/man/tarn-run.sections ${tarn_run_modules} ${version_files}
  COMMENT "Writing the manual page tarn-run.1"
  VERBATIM)
add_custom_command(
  OUTPUT ${man_dir}/trq.1 ${man_dir}/trq.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
  COMMAND Python3::Interpreter -B ${man_tool} ${CMAKE_SOURCE_DIR}/tools/man/trq.sections ${man_dir}/trq.1
          "trq ${TARN_TOOLS_VERSION}" ${TARN_VERSION_DATE} -- $<TARGET_FILE:trq> --help
  COMMAND ${GZIP} -9nkf ${man_dir}/trq.1
  DEPENDS ${man_tool} ${CMAKE_SOURCE_DIR}/tools/man/trq.sections trq ${version_files}
  COMMENT "Writing the manual page trq.1"
  VERBATIM)
add_custom_target(manual_pages ALL DEPENDS ${man_dir}/tarn-run.1.gz ${man_dir}/trq.1.gz)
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
        ${CMAKE_BINARY_DIR}/helper-version.txt DESTINATION ${tarn_libdir} COMPONENT linux)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/tarn-run/ DESTINATION ${tarn_libdir}/tools/tarn-run COMPONENT linux
        FILES_MATCHING PATTERN "*.py" PATTERN "dos_tools" EXCLUDE PATTERN "__pycache__" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/tools/VERSION DESTINATION ${tarn_libdir}/tools COMPONENT linux)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/dosbox-run DESTINATION ${tarn_libdir}/scripts COMPONENT linux)
# The DOS tools tarn-run and its machines start (the dosmachine_tools
# target), and the real-DOS disks' boot record where nasm made one.
set(dos_tools)
foreach(tool KEYS SCRDUMP CLS50 EXITREC STREAM SETENV FINDDOT POWEROFF HOSTWAIT HOLD)
  list(APPEND dos_tools ${CMAKE_BINARY_DIR}/dos-tools/${tool}.COM)
endforeach()
install(FILES ${dos_tools} DESTINATION ${tarn_libdir}/dos-tools COMPONENT linux)
install(FILES ${CMAKE_BINARY_DIR}/dos-tools/MBR.BIN DESTINATION ${tarn_libdir}/dos-tools COMPONENT linux OPTIONAL)

install(FILES ${man_dir}/tarn-run.1.gz ${man_dir}/trq.1.gz DESTINATION share/man/man1 COMPONENT linux)
install(FILES ${CMAKE_BINARY_DIR}/TARNDOS.TXT ${CMAKE_BINARY_DIR}/TRQFMT.TXT ${CMAKE_BINARY_DIR}/LICENSE.TXT
        DESTINATION share/doc/tarndos COMPONENT linux)
install(FILES ${CMAKE_SOURCE_DIR}/tools/completion/tarn-run.bash DESTINATION share/bash-completion/completions
        RENAME tarn-run COMPONENT linux)
install(FILES ${link_dir}/completions/trq DESTINATION share/bash-completion/completions COMPONENT linux)

# What a Debian package holds besides (the "debian" component, which only
# the package installs): the copyright file, and the changelog of a native
# package, dated from the version's date and signed by the package's
# maintainer (TARN_PACKAGE_MAINTAINER, cmake/Package.cmake).
set(debian_tool ${CMAKE_SOURCE_DIR}/cmake/debian_documents.py)
set(debian_dir ${CMAKE_BINARY_DIR}/debian)
add_custom_command(
  OUTPUT ${debian_dir}/copyright ${debian_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_dir}
  COMMAND Python3::Interpreter ${debian_tool} copyright ${CMAKE_SOURCE_DIR}/LICENSE ${TARN_VERSION_DATE}
          ${debian_dir}/copyright
  COMMAND Python3::Interpreter ${debian_tool} changelog tarndos ${TARN_TOOLS_VERSION} ${TARN_VERSION}
          ${TARN_VERSION_DATE} ${TARN_PACKAGE_MAINTAINER} ${debian_dir}/changelog
  COMMAND ${GZIP} -9nf ${debian_dir}/changelog
  DEPENDS ${debian_tool} ${CMAKE_SOURCE_DIR}/LICENSE ${version_files} ${CMAKE_BINARY_DIR}/CMakeCache.txt
  COMMENT "Writing the Debian package's copyright and changelog"
  VERBATIM)
add_custom_target(debian_documents ALL DEPENDS ${debian_dir}/copyright ${debian_dir}/changelog.gz)
install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz DESTINATION share/doc/tarndos
        COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package (cmake/DebianPackage.cmake), beside the DOS archives,
# from what the build made: cpack builds nothing itself.
add_custom_target(package_deb
                  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_dependencies(package_deb manual_pages release_documents debian_documents)
if(TARGET dos_mbr)
  add_dependencies(package_deb dos_mbr)
endif()
