# engine/texto: bytes in, bytes out.
zr_test(test_linhas SOURCES test_linhas.cpp support/texto_inteiro.cpp LIBS zr_texto LABELS engine)
zr_test(test_maiusculas SOURCES test_maiusculas.cpp support/referencia.cpp LIBS zr_texto LABELS engine)
zr_test(test_localizador SOURCES test_localizador.cpp LIBS zr_texto LABELS engine)
zr_test(test_busca_rapida SOURCES test_busca_rapida.cpp LIBS zr_texto LABELS engine)
zr_test(test_substituir_texto SOURCES test_substituir_texto.cpp support/texto_inteiro.cpp LIBS zr_texto LABELS engine)
zr_test(test_reescrita_fluxo SOURCES test_reescrita_fluxo.cpp support/referencia.cpp LIBS zr_engine LABELS engine)
zr_test(test_codificacao SOURCES test_codificacao.cpp support/referencia.cpp LIBS zr_engine LABELS engine)

# engine/execucao: the run, the rewrite of one file, backups.
zr_test(test_arquivos SOURCES test_arquivos.cpp LIBS zr_engine LABELS engine)
zr_test(test_reescrever SOURCES test_reescrever.cpp LIBS zr_engine LABELS engine)
zr_test(test_processar SOURCES test_processar.cpp LIBS zr_engine LABELS engine)
zr_test(test_execucao SOURCES test_execucao.cpp LIBS zr_engine LABELS engine)
zr_test(test_processar_arquivo SOURCES test_processar_arquivo.cpp LIBS zr_test_engine LABELS engine)

# Faults that strike a replace run part-way: real ones where the machine
# allows (a file-size limit, a small or read-only file system, a file held
# open), the OS layer's seam elsewhere. The reliability label is what
# scripts/reliability runs.
zr_test(test_falhas_processar SOURCES test_falhas_processar.cpp LIBS zr_engine LABELS engine reliability)
# Names outside the Basic Multilingual Plane, paths past 260 characters,
# filters that try to leave the folder.
zr_test(test_falhas_nomes SOURCES test_falhas_nomes.cpp LIBS zr_engine LABELS engine reliability)

# libFuzzer targets over the line model and the streaming rewrite. The code
# under test is compiled into an instrumented library of its own, so
# coverage reaches it; the settings file's target links it too.
if(ZR_FUZZ)
  file(GLOB zr_fuzz_engine_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/*/*.cpp)
  add_library(zr_fuzz_engine STATIC ${zr_fuzz_engine_sources})
  target_include_directories(zr_fuzz_engine PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(zr_fuzz_engine PUBLIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_link_libraries(zr_fuzz_engine PUBLIC zr_texts zr_platform)
  foreach(target linhas reescrita)
    add_executable(fuzz_${target} fuzz/fuzz_${target}.cpp)
    target_compile_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${target} PRIVATE zr_fuzz_engine)
    target_sources(fuzz_${target} PRIVATE support/texto_inteiro.cpp)
    target_include_directories(fuzz_${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  endforeach()
  # The streaming rewrite is checked against the tests' own reference.
  target_sources(fuzz_reescrita PRIVATE support/referencia.cpp)
  target_include_directories(fuzz_reescrita PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()

# engine/regex: regular expressions for --regex.
zr_test(test_regex SOURCES test_regex.cpp LIBS zr_regex LABELS engine)
# --regex through the streaming rewrite, in every encoding.
zr_test(test_regex_fluxo SOURCES test_regex_fluxo.cpp LIBS zr_engine LABELS engine)
# Drives the regular expressions from tests/extra/regex_reference.py, which
# compares them with Python's re.
add_executable(zr_regex_driver support/regex_driver.cpp)
target_include_directories(zr_regex_driver PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zr_regex_driver PRIVATE zr_regex)
add_dependencies(tests_engine zr_regex_driver)
