# Script mode: -DIN=<file.glsl> -DOUT=<file.cpp> -DNAME=<identifier> -DHEADER=<include path>
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; edit the .glsl file instead.\n"
  "#include \"${HEADER}\"\n"
  "const char kGlsl_${NAME}[] = {\n  ${bytes}0x00};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
