zr_test(test_maiusculas SOURCES test_maiusculas.cpp LIBS zr_engine LABELS engine)
zr_test(test_localizador SOURCES test_localizador.cpp LIBS zr_engine LABELS engine)
zr_test(test_substituir_texto SOURCES test_substituir_texto.cpp LIBS zr_engine LABELS engine)
