zr_test(test_linhas SOURCES test_linhas.cpp LIBS zr_engine LABELS engine)
zr_test(test_arquivos SOURCES test_arquivos.cpp LIBS zr_engine LABELS engine)
