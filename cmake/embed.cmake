# Writes a C++ source holding INPUT's bytes; the symbol returns them as a span.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" body "${body}")
file(WRITE ${OUTPUT}.tmp
"#include <cstddef>\n#include <cstdint>\n#include <span>\n"
"namespace { alignas(16) const unsigned char datos[${size} + 1] = {\n${body}0x00};\n}\n"
"std::span<const std::uint8_t> ${SYMBOL}() {\n"
"  return {reinterpret_cast<const std::uint8_t*>(datos), ${size}};\n}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
