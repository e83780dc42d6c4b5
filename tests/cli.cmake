# Runs the real executable, found beside this one's folder: <build>/cli/.
zr_test(test_cli SOURCES test_cli.cpp support/ferramenta.cpp LIBS zr_platform LABELS cli)
add_dependencies(test_cli zreplace-cli)
# Folders holding links, pipes, sockets and private files, through the tool.
zr_test(test_cli_pastas SOURCES test_cli_pastas.cpp support/ferramenta.cpp LIBS zr_platform LABELS cli)
add_dependencies(test_cli_pastas zreplace-cli)
# The preview's lines, plain and coloured, against golden files.
zr_test(test_cli_previa SOURCES test_cli_previa.cpp LIBS zr_cli LABELS cli)
