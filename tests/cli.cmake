# Runs the real executable, found beside this one's folder: <build>/cli/.
zr_test(test_cli SOURCES test_cli.cpp support/ferramenta.cpp LIBS zr_platform LABELS cli)
add_dependencies(test_cli zreplace-cli)
# Folders holding links, pipes, sockets and private files, through the tool.
zr_test(test_cli_pastas SOURCES test_cli_pastas.cpp support/ferramenta.cpp LIBS zr_platform LABELS cli)
add_dependencies(test_cli_pastas zreplace-cli)
if(WIN32)
  # A run killed mid-way, and the next run over its folder.
  zr_test(test_execucao_morta SOURCES win32/test_execucao_morta.cpp support/ferramenta.cpp LIBS zr_platform
          LABELS cli)
  add_dependencies(test_execucao_morta zreplace-cli)
endif()
# The preview's lines, plain and coloured, against golden files.
zr_test(test_cli_previa SOURCES test_cli_previa.cpp LIBS zr_cli LABELS cli)
