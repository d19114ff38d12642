# Run by cpack (cmake/Package.cmake) once the release files are staged:
# both archives from the staging folder, then back to the build folder.
execute_process(
  COMMAND ${CPACK_TARN_PYTHON} ${CPACK_TARN_RELEASE_TOOL} archives ${CPACK_TEMPORARY_DIRECTORY}
          ${CPACK_TOPLEVEL_DIRECTORY} ${CPACK_PACKAGE_FILE_NAME} ${CPACK_PACKAGE_VERSION} ${CPACK_TARN_VERSION_DATE}
  RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "the release archives were not written")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES
    ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_NAME}.svp)
