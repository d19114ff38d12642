# Small DOS .COM tools, assembled from GNU assembler sources into flat
# images in ${CMAKE_BINARY_DIR}/dos-tools/NAME.COM: those that tarn-run
# and its DOS machines ship (tools/tarn-run/dosmachine/dos_tools) and the
# tests' own (tests/dos/tools). All of them include dos.inc and link with
# com.ld from the machines' folder.
find_program(DOS_TOOLS_AS NAMES as REQUIRED)
find_program(DOS_TOOLS_LD NAMES ld REQUIRED)

set(DOS_TOOLS_DIR ${CMAKE_BINARY_DIR}/dos-tools)
set(DOS_TOOLS_INCLUDE ${CMAKE_SOURCE_DIR}/tools/tarn-run/dosmachine/dos_tools)
set(DOS_TOOLS_LAYOUT_DIR ${CMAKE_BINARY_DIR}/dos-tools-include)

# The DOS layouts that the helper uses (PSP, memory-control block, EXEC
# parameter block: src/dos/dos_layout.h) as .equ lines that dos.inc
# includes, so that the tools name the same fields by the same offsets.
set(layout_header ${CMAKE_SOURCE_DIR}/src/dos/dos_layout.h)
file(STRINGS ${layout_header} layout_lines REGEX "^#define [A-Z0-9_]+ +[0-9]")
set(layout_equates "# Made by the build from src/dos/dos_layout.h.\n")
foreach(line IN LISTS layout_lines)
  string(REGEX REPLACE "^#define ([A-Z0-9_]+) +([0-9][0-9a-fx]*).*" "        .equ \\1, \\2" equate "${line}")
  string(APPEND layout_equates "${equate}\n")
endforeach()
file(CONFIGURE OUTPUT ${DOS_TOOLS_LAYOUT_DIR}/dos_layout.inc CONTENT "${layout_equates}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${layout_header})

# add_dos_tool(OUT NAME [DEPENDS FILE...]): build NAME.S of the current
# source folder into DOS_TOOLS_DIR/NAME.COM; OUT gets the image's path.
# DEPENDS names the folder's own include files that NAME.S uses.
function(add_dos_tool out name)
  cmake_parse_arguments(PARSE_ARGV 2 tool "" "" "DEPENDS")
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(com ${DOS_TOOLS_DIR}/${name}.COM)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_TOOLS_DIR}
    COMMAND ${DOS_TOOLS_AS} --32 -I ${CMAKE_CURRENT_SOURCE_DIR} -I ${DOS_TOOLS_INCLUDE} -I ${DOS_TOOLS_LAYOUT_DIR}
            -o ${obj} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.S
    COMMAND ${DOS_TOOLS_LD} -m elf_i386 -T ${DOS_TOOLS_INCLUDE}/com.ld -o ${com} ${obj}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.S ${DOS_TOOLS_INCLUDE}/dos.inc ${DOS_TOOLS_INCLUDE}/com.ld
            ${DOS_TOOLS_LAYOUT_DIR}/dos_layout.inc ${tool_DEPENDS}
    BYPRODUCTS ${obj}
    COMMENT "Assembling DOS tool ${name}.COM"
    VERBATIM)
  set(${out} ${com} PARENT_SCOPE)
endfunction()
