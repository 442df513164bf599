# Build flags of the sanitizer build (VREL_SANITIZE): clang with the address
# and undefined-behaviour sanitizers on every library and test program, so
# that a read of freed memory, an overflow or undefined behaviour anywhere
# under a unit test stops the test with the sanitizer's report. Nothing
# recovers: the first report aborts the program and the test fails. -O1
# keeps the instrumented tests quick while leaving the stacks readable.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VREL_SANITIZE needs clang (CC=clang CXX=clang++)")
endif()
if(VREL_BUILD_FUZZ)
  message(FATAL_ERROR "VREL_SANITIZE and VREL_BUILD_FUZZ are separate builds")
endif()
add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
