# TARN_SANITIZE: every host target (the platform layer over POSIX, the
# core, the host helper, the trq tool, the tests) is built with
# AddressSanitizer and UndefinedBehaviorSanitizer; with clang also with the
# coverage that the fuzz target (tests/fuzz) steers by.
#
# Include this before the first host target. The options below are
# directory options: they reach every compiled target defined after this
# point and nothing else. The DOS programs are built by custom commands
# with their own flags (cmake/DosProgram.cmake, tests/dos/tools), which
# neither these options nor CMAKE_CXX_FLAGS reach, so they stay as they are.

if(TARN_SANITIZE)
  set(tarn_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${tarn_sanitizers} -fno-omit-frame-pointer -g)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  add_link_options(${tarn_sanitizers})

  # How the tests run under the sanitizers, for ctest in this build tree:
  # a finding aborts the program, so that a helper started by a test ends
  # by a signal and not with a status the test may expect (1 is also the
  # helper's rejection status). Leaks are reported except for the memory
  # of the platform's malloc, which, as in the DOS program, is never given
  # back. Options set in the environment by hand are left alone.
  set(tarn_leaks ${CMAKE_BINARY_DIR}/sanitizer-leaks.supp)
  file(WRITE ${tarn_leaks} "leak:dos::raw::allocate\n")
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer-environment.cmake
    "if(NOT DEFINED ENV{ASAN_OPTIONS})\n"
    "  set(ENV{ASAN_OPTIONS} \"abort_on_error=1:detect_leaks=1\")\n"
    "endif()\n"
    "if(NOT DEFINED ENV{UBSAN_OPTIONS})\n"
    "  set(ENV{UBSAN_OPTIONS} \"abort_on_error=1:print_stacktrace=1\")\n"
    "endif()\n"
    "if(NOT DEFINED ENV{LSAN_OPTIONS})\n"
    "  set(ENV{LSAN_OPTIONS} \"suppressions=${tarn_leaks}\")\n"
    "endif()\n")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_BINARY_DIR}/sanitizer-environment.cmake)
endif()
