# A library of the project: sources relative to the calling folder, headers
# included from the project root ("engine/texto/linhas.h").
function(zr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# One GoogleTest executable; each test is registered with ctest. On the
# Windows preset ctest runs it through Wine (the cross-compiling emulator).
# LOCK names a resource that no two tests holding it use at once.
function(zr_test name)
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zr_gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(properties TIMEOUT 300)
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  zr_label_discovered_tests(${name} ${ARG_LABELS})
  # tests_<label> builds every test executable of that label.
  foreach(label ${ARG_LABELS})
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${name})
  endforeach()
endfunction()

# Gives the tests that gtest_discover_tests found in `target` every label
# given. Its own PROPERTIES flattens a list of labels into separate
# properties, so the labels are set once ctest has read the discovered names
# (the <target>_TESTS list), from a file ctest includes after them.
function(zr_label_discovered_tests target)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${file} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARGN}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
