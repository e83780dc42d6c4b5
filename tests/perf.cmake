zr_test(test_reescrita_fluxo SOURCES test_reescrita_fluxo.cpp support/referencia.cpp LIBS zr_engine LABELS engine)
zr_test(test_busca_rapida SOURCES test_busca_rapida.cpp LIBS zr_engine LABELS engine)
zr_test(test_reescrever SOURCES test_reescrever.cpp LIBS zr_engine LABELS engine)
