# Faults that strike a replace run part-way: real ones where the machine
# allows (a file-size limit, a small or read-only file system, a file held
# open), the OS layer's seam elsewhere.
zr_test(test_falhas_processar SOURCES test_falhas_processar.cpp LIBS zr_engine LABELS reliability)
# Names outside the Basic Multilingual Plane, paths past 260 characters,
# filters that try to leave the folder.
zr_test(test_falhas_nomes SOURCES test_falhas_nomes.cpp LIBS zr_engine LABELS reliability)

# libFuzzer targets over the line model, the streaming rewrite and the
# settings file. The code under test is compiled into an instrumented
# library of its own, so coverage reaches it.
if(ZR_FUZZ)
  file(GLOB zr_fuzz_core_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/*/*.cpp)
  add_library(zr_fuzz_core STATIC ${zr_fuzz_core_sources} ${PROJECT_SOURCE_DIR}/settings/arquivo_ini.cpp)
  target_include_directories(zr_fuzz_core PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(zr_fuzz_core PUBLIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_link_libraries(zr_fuzz_core PUBLIC zr_texts zr_platform)
  foreach(target linhas reescrita ini)
    add_executable(fuzz_${target} fuzz/fuzz_${target}.cpp)
    target_compile_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${target} PRIVATE zr_fuzz_core)
  endforeach()
  # The streaming rewrite is checked against the tests' own reference.
  target_sources(fuzz_reescrita PRIVATE support/referencia.cpp)
  target_include_directories(fuzz_reescrita PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()

# Loading a hostile settings file (a million lines; 50 MB in one value),
# beside the other benchmarks in <build>/bench.
if(ZR_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_arquivo_ini ${PROJECT_SOURCE_DIR}/bench/bench_arquivo_ini.cpp)
  target_link_libraries(bench_arquivo_ini PRIVATE zr_settings benchmark::benchmark)
  set_target_properties(bench_arquivo_ini PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endif()
