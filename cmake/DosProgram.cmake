# Builds flat real-mode .COM programs with the host's own g++ and ld.
# The compiler emits 16-bit code (-m16) that may use 386 instructions; the
# linker script lays out one 64 KB segment that starts at offset 100h.
#
# Every byte of the image is memory a DOS window lacks while the helper
# loads, so the flags aim at size: -Oz; arguments in registers (-mregparm=3:
# the assembly that calls C++ passes none); no frame pointer; the stack
# kept at 4-byte alignment rather than 16, and data at the alignment the
# ABI asks rather than 32 for larger arrays; link-time optimization, so that
# calls across files inline and constants propagate; each function and
# object in its own section, so that the linker drops what nothing uses
# (--gc-sections needs ELF output, which objcopy then turns into the flat
# image). Symbols that only assembly refers to are marked used.
set(DOS_CXX_FLAGS
    -m16 -march=i386 -Oz -mregparm=3 -fomit-frame-pointer -mpreferred-stack-boundary=2 -malign-data=abi -flto
    -ffunction-sections -fdata-sections
    -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
    -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -nostdlib
    -std=c++17 -Wall -Wextra)
set(DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/src/dos/int21/com.ld)

# The platform layer for DOS: the portable part and the int 21h port.
set(DOS_PLATFORM_SOURCES
    src/dos/portable/errors.cpp src/dos/portable/handles.cpp src/dos/portable/format.cpp
    src/dos/portable/printf.cpp src/dos/portable/exit.cpp src/dos/portable/getchar.cpp src/dos/portable/drives.cpp
    src/dos/portable/critical_errors.cpp
    src/dos/portable/strings.cpp src/dos/portable/malloc.cpp src/dos/portable/execlp.cpp
    src/dos/int21/startup.S src/dos/int21/machine.cpp src/dos/int21/program_start.S src/dos/int21/program_start.cpp src/dos/int21/start.cpp src/dos/int21/primitives.cpp
    src/dos/int21/compiler_support.cpp)

# add_dos_program(FILE.COM [MAX_SIZE BYTES] source...): sources relative to
# the project root; the platform layer is added to every program. MAX_SIZE
# holds the file image to a size, so that growing past it fails the link.
function(add_dos_program program)
  cmake_parse_arguments(PARSE_ARGV 1 DOS "" "MAX_SIZE" "")
  if(NOT DOS_MAX_SIZE)
    set(DOS_MAX_SIZE 0xfe00)
  endif()
  string(REGEX REPLACE "[.]" "_" target "${program}")
  set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/dos-objects/${target})
  file(MAKE_DIRECTORY ${object_dir})
  set(objects)
  foreach(source IN LISTS DOS_UNPARSED_ARGUMENTS DOS_PLATFORM_SOURCES)
    string(REGEX REPLACE "[/.]" "_" stem "${source}")
    set(object ${object_dir}/${stem}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -I${CMAKE_SOURCE_DIR}/src -MD -MF ${object}.d
              -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${source} for DOS"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(output ${CMAKE_BINARY_DIR}/${program})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -static -no-pie -T ${DOS_LINKER_SCRIPT}
            -Wl,--defsym=image_size_limit=${DOS_MAX_SIZE},--gc-sections,--build-id=none,--no-warn-rwx-segments,-Map,${output}.map ${objects}
            -o ${output}.elf
    COMMAND objcopy -O binary ${output}.elf ${output}
    DEPENDS ${objects} ${DOS_LINKER_SCRIPT}
    COMMENT "Linking ${program}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
