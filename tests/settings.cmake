zr_test(test_arquivo_ini SOURCES test_arquivo_ini.cpp LIBS zr_settings LABELS settings)
zr_test(test_configuracao SOURCES test_configuracao.cpp LIBS zr_settings LABELS settings)
