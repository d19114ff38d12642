# The release: `cmake --build build --target package` writes
# tarndos-VERSION.zip and tarndos.svp into the build folder (PKG takes a
# package's name from its file's name, which therefore has no version).
#
# CPack stages what the install rules of the dos_release component name
# (TARNDOS.COM and the three DOS text files), and its External generator hands the staging folder to
# cmake/PackageArchives.cmake, which has cmake/release_files.py write both
# archives with fixed dates and a fixed order: CPack's own ZIP generator
# stamps each member with the time of the build.
#
# Two versions, each with one home: the helper's (TARN_VERSION) and its
# date come from src/run/version.h, the header the banner is built from,
# and name the DOS archives; the Linux tools' (TARN_TOOLS_VERSION, what
# tarn-run --version and trq --version print first) comes from
# tools/VERSION and names the Debian package of them
# (cmake/DebianPackage.cmake).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/run/version.h
             ${CMAKE_SOURCE_DIR}/tools/VERSION)
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/VERSION TARN_TOOLS_VERSION LIMIT_COUNT 1)

file(STRINGS ${CMAKE_SOURCE_DIR}/src/run/version.h version_lines REGEX "kVersion(Major|Minor|Build|Date)")
foreach(line IN LISTS version_lines)
  if(line MATCHES "kVersion(Major|Minor|Build) = ([0-9]+);")
    set(version_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  elseif(line MATCHES "kVersionDate\\[\\] = \"([0-9-]+)\";")
    set(TARN_VERSION_DATE ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT DEFINED version_Build OR NOT TARN_VERSION_DATE)
  message(FATAL_ERROR "src/run/version.h: the version or its date cannot be read")
endif()
# As the banner prints it: "%d.%02d.%03d".
function(zero_pad value width result)
  string(LENGTH "${value}" length)
  while(length LESS width)
    string(PREPEND value 0)
    math(EXPR length "${length} + 1")
  endwhile()
  set(${result} ${value} PARENT_SCOPE)
endfunction()
zero_pad(${version_Minor} 2 version_Minor)
zero_pad(${version_Build} 3 version_Build)
set(TARN_VERSION "${version_Major}.${version_Minor}.${version_Build}")
# An installed tarn-run has no source tree: its --version reads the
# helper's version from this file instead (tools/tarn-run/tarnrun/helper_version.py).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/helper-version.txt CONTENT "${TARN_VERSION}\n")

# The documents as DOS reads them: code page 437, CR LF, 78 columns.
set(release_tool ${CMAKE_SOURCE_DIR}/cmake/release_files.py)
set(manual ${CMAKE_BINARY_DIR}/TARNDOS.TXT)
set(trq_format ${CMAKE_BINARY_DIR}/TRQFMT.TXT)
set(licence ${CMAKE_BINARY_DIR}/LICENSE.TXT)
add_custom_command(
  OUTPUT ${manual}
  COMMAND Python3::Interpreter ${release_tool} dos-text ${CMAKE_SOURCE_DIR}/docs/tarndos.txt ${manual} ${TARN_VERSION}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/tarndos.txt ${release_tool} ${CMAKE_SOURCE_DIR}/src/run/version.h
  COMMENT "Writing TARNDOS.TXT"
  VERBATIM)
add_custom_command(
  OUTPUT ${trq_format}
  COMMAND Python3::Interpreter ${release_tool} dos-text ${CMAKE_SOURCE_DIR}/docs/trqfmt.txt ${trq_format} ${TARN_VERSION}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/trqfmt.txt ${release_tool} ${CMAKE_SOURCE_DIR}/src/run/version.h
  COMMENT "Writing TRQFMT.TXT"
  VERBATIM)
add_custom_command(
  OUTPUT ${licence}
  COMMAND Python3::Interpreter ${release_tool} dos-text ${CMAKE_SOURCE_DIR}/LICENSE ${licence}
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${release_tool}
  COMMENT "Writing LICENSE.TXT"
  VERBATIM)
add_custom_target(release_documents ALL DEPENDS ${manual} ${trq_format} ${licence})

# Only the archives take these, at their top: a plain `cmake --install`
# leaves them out (cmake/Install.cmake installs for Linux users).
install(FILES ${CMAKE_BINARY_DIR}/TARNDOS.COM ${manual} ${trq_format} ${licence} DESTINATION .
        COMPONENT dos_release EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME tarndos)
set(CPACK_PACKAGE_VERSION ${TARN_VERSION})
set(CPACK_PACKAGE_FILE_NAME tarndos-${TARN_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_GENERATOR External)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};tarndos;dos_release;/")
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/PackageArchives.cmake)
set(CPACK_TARN_PYTHON ${Python3_EXECUTABLE})
set(CPACK_TARN_RELEASE_TOOL ${release_tool})
set(CPACK_TARN_VERSION_DATE ${TARN_VERSION_DATE})
# `cpack -G DEB` (the package_deb target) makes the Debian package of the
# Linux tools instead: cmake/DebianPackage.cmake, with the tools' version.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/DebianPackage.cmake)
set(CPACK_TARN_BUILD ${CMAKE_BINARY_DIR})
set(CPACK_TARN_TOOLS_VERSION ${TARN_TOOLS_VERSION})
# Whoever builds the Debian package for others names themselves here
# (-DTARN_PACKAGE_MAINTAINER="Name <address>"); the default is a
# well-formed address that reaches no one (.invalid).
set(TARN_PACKAGE_MAINTAINER "TARNDOS packagers <packagers@tarndos.invalid>" CACHE STRING
    "The Maintainer of the Debian package and its changelog: Name <address>")
set(CPACK_TARN_MAINTAINER ${TARN_PACKAGE_MAINTAINER})
include(CPack)
