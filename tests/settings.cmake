zr_test(test_arquivo_ini SOURCES test_arquivo_ini.cpp LIBS zr_settings LABELS settings)
zr_test(test_configuracao SOURCES test_configuracao.cpp LIBS zr_settings LABELS settings)

# libFuzzer target over the settings file, instrumented with the engine it
# reads and writes through (tests/engine.cmake).
if(ZR_FUZZ)
  add_executable(fuzz_ini fuzz/fuzz_ini.cpp ${PROJECT_SOURCE_DIR}/settings/arquivo_ini.cpp)
  target_compile_options(fuzz_ini PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_ini PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_ini PRIVATE zr_fuzz_engine)
endif()
