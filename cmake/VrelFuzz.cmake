# Build flags of the fuzzing build (VREL_BUILD_FUZZ): clang with coverage for
# libFuzzer and the address and undefined-behaviour sanitizers on every
# library, so a fault anywhere under an entry point stops the run.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VREL_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
