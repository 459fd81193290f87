# Writes the bytes of INPUT as a C++ array into OUTPUT: cmake -DINPUT=... -DOUTPUT=... -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from vorsend.res; do not edit.\n#include <cstddef>\n\n"
  "namespace resources {\nextern const unsigned char kProgramResourceBytes[] = {\n${bytes}};\n"
  "extern const std::size_t kProgramResourceSize = ${size};\n}  // namespace resources\n")
