zr_test(test_named_text SOURCES test_named_text.cpp LIBS zr_texts LABELS catalogs)
zr_test(test_catalog_reader SOURCES test_catalog_reader.cpp LIBS zr_catalogs LABELS catalogs)

set(catalog_embedded_sources test_catalog_embedded.cpp)
if(WIN32)
  list(APPEND catalog_embedded_sources fixtures/catalogs/other_resources.rc)
endif()
zr_test(test_catalog_embedded SOURCES ${catalog_embedded_sources} LIBS zr_catalogs_embedded LABELS catalogs)

# The reader's sources are compiled into the target itself, so libFuzzer's
# coverage instrumentation reaches them.
if(ZR_FUZZ)
  add_executable(fuzz_catalogs fuzz/fuzz_catalogs.cpp
    ${PROJECT_SOURCE_DIR}/catalogs/catalog_reader.cpp
    ${PROJECT_SOURCE_DIR}/catalogs/format_check.cpp
    ${PROJECT_SOURCE_DIR}/catalogs/apply.cpp)
  target_include_directories(fuzz_catalogs PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_catalogs PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(fuzz_catalogs PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_catalogs PRIVATE zr_texts)
endif()
