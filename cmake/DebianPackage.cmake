# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE in
# cmake/Package.cmake). For DEB: the Debian package of the Linux tools,
# tarndos_VERSION_ARCH.deb, from what cmake/Install.cmake installs (the
# "linux" component) under /usr; the build's package_deb target runs it.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TARN_BUILD};tarndos;linux;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TARNDOS authors")
  set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs one DOS command through the TARNDOS helper, and writes its requests")
  set(CPACK_PACKAGE_DESCRIPTION "tarn-run runs one DOS command through TARNDOS.COM on a DOS machine (DOSBox, or \
a real DOS kernel in QEMU) and prints what it wrote; trq writes TRQ request files and shows what the helper makes \
of one.")
  # trq's libraries come from dpkg-shlibdeps; tarn-run is Python with the
  # standard library alone, and runs the helper in DOSBox, in a sandbox
  # (bubblewrap), from a FAT disk made for the run (mkfs.fat). The
  # real-DOS machines need QEMU and the DOS files that no package holds,
  # so QEMU is only recommended.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, dosbox, dosfstools, bubblewrap")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qemu-system-x86")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, man-db")
endif()
