# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE in
# cmake/Package.cmake). For DEB: the Debian package of the Linux tools,
# tarndos_VERSION_ARCH.deb, from what cmake/Install.cmake installs (the
# "linux" component) under /usr, with the copyright file and changelog
# that Debian wants of every package (the "debian" component); the
# build's package_deb target runs it. VERSION is the tools' own
# (tools/VERSION), what tarn-run --version prints first: the helper inside
# keeps its version, which names only the DOS archives.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TARN_BUILD};tarndos;linux;/;${CPACK_TARN_BUILD};tarndos;debian;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_VERSION ${CPACK_TARN_TOOLS_VERSION})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_TARN_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
  # trq without its symbols, as Debian ships programs.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs one DOS command through the TARNDOS helper, and writes its requests")
  # The long description as dpkg shows it: lines of at most 80 columns.
  set(CPACK_PACKAGE_DESCRIPTION "tarn-run runs one DOS command through TARNDOS.COM on a DOS machine
(DOSBox, or a real DOS kernel in QEMU) and prints what it wrote; trq
writes TRQ request files and shows what the helper makes of one.")
  # trq's libraries come from dpkg-shlibdeps; tarn-run is Python with the
  # standard library alone, and runs the helper in DOSBox, in a sandbox
  # (bubblewrap), from a FAT disk made for the run (mkfs.fat): DOSBox is
  # the default machine and the one that needs nothing else. The
  # real-DOS machines need QEMU and DOS files that no package holds and
  # the user gathers (scripts/realdos-files): without those QEMU runs
  # nothing of tarn-run's, so it is only suggested.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, dosbox, dosfstools, bubblewrap")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qemu-system-x86, qemu-utils, bash-completion, man-db")
endif()
