# Turns a data file into a C++ source holding its bytes, so that a table the
# program carries stays an ordinary file in the source tree.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P VrelEmbed.cmake
# The source defines vrel::<SYMBOL> (the bytes) and vrel::<SYMBOL>Tamanho.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  # Included from the main list: the function that adds the step.
  function(vrel_embed target input symbol)
    get_filename_component(name "${input}" NAME)
    set(output "${CMAKE_BINARY_DIR}/embedded/${name}.cpp")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
              -P "${CMAKE_SOURCE_DIR}/cmake/VrelEmbed.cmake"
      DEPENDS "${input}" "${CMAKE_SOURCE_DIR}/cmake/VrelEmbed.cmake"
      COMMENT "Embedding ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
  endfunction()
  return()
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# About 16 bytes a line keeps the generated source readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
set(text "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n\nnamespace vrel {\n\n")
string(APPEND text "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Tamanho;\n")
string(APPEND text "const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n")
string(APPEND text "const std::size_t ${SYMBOL}Tamanho = ${size};\n\n}  // namespace vrel\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
