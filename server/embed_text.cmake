# Writes a C++ source holding one text file as a string: -DIN=file -DOUT=file.cpp -DNAME=symbol.
file(READ ${IN} content)
file(WRITE ${OUT} "// Generated from ${IN} at build time.\n#include <string_view>\nnamespace chronavel {\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME} = R\"text(${content})text\";\n}  // namespace chronavel\n")
