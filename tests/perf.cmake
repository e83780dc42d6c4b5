zr_test(test_reescrita_fluxo SOURCES test_reescrita_fluxo.cpp LIBS zr_engine LABELS engine)
