# Writes a C++ source holding INPUT's bytes; the symbol returns them as a span.
# A large file (the fonts, megabytes each) is read by the assembler (`.incbin`): g++ takes tens
# of seconds over an initialiser of millions of numbers. Its digest stands in the source, so a
# compiler cache tells a changed file from the old one at the same path. A small file (the
# catalogues, the shaders) stays an initialiser: its source names no path of this tree or of this
# build, and a fresh clone's compile of it hits the cache.
file(SIZE ${INPUT} size)
if(size GREATER 262144)
  file(SHA256 ${INPUT} digest)
  set(etiqueta "morvex_embed_${SYMBOL}")
  file(WRITE ${OUTPUT}.tmp
"#include <cstddef>\n#include <cstdint>\n#include <span>\n"
"// ${digest}\n"
"asm(\".section .rodata\\n.balign 16\\n.globl ${etiqueta}\\n.hidden ${etiqueta}\\n${etiqueta}:\\n\"\n"
"    \".incbin \\\"${INPUT}\\\"\\n.byte 0\\n.previous\\n\");\n"
"extern \"C\" [[gnu::visibility(\"hidden\")]] const unsigned char ${etiqueta}[];\n"
"std::span<const std::uint8_t> ${SYMBOL}() {\n"
"  return {reinterpret_cast<const std::uint8_t*>(${etiqueta}), ${size}};\n}\n")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
  return()
endif()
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
