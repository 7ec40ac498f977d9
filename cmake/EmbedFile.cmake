# cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<symbol> -P EmbedFile.cmake: writes a C++ source that
# defines `gtk_host::<symbol>` (the bytes) and `gtk_host::<symbol>_size`.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "#include <cstddef>\nnamespace gtk_host {\nextern const unsigned char ${NAME}[] = {${bytes}};\n"
                         "extern const std::size_t ${NAME}_size = ${size};\n}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
