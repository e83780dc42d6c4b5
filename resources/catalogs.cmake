# The 29 message catalogs, embedded in whichever executable links
# zr_catalogs_embedded: RCDATA resources on Windows, a generated table on
# POSIX builds. Both come from the same .po bytes. Included from
# catalogs/CMakeLists.txt, so the target exists before the programs' folders
# are read.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB zr_catalog_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/po/*.po)
list(SORT zr_catalog_files)
set(zr_embed_tool ${PROJECT_SOURCE_DIR}/tools/embed_catalogs.py)
set(zr_catalog_dir ${PROJECT_BINARY_DIR}/generated/catalogs)

if(WIN32)
  enable_language(RC)
  set(zr_catalog_source ${zr_catalog_dir}/catalogs.rc)
  set(zr_embed_mode rc)
else()
  set(zr_catalog_source ${zr_catalog_dir}/catalogs_table.cpp)
  set(zr_embed_mode cpp)
endif()

add_custom_command(
  OUTPUT ${zr_catalog_source}
  COMMAND Python3::Interpreter ${zr_embed_tool} ${zr_embed_mode} ${zr_catalog_source} ${zr_catalog_files}
  DEPENDS ${zr_embed_tool} ${zr_catalog_files}
  COMMENT "Embedding the message catalogs"
  VERBATIM)
# windres reads the .po files itself; rebuild the resource object when they change.
set_source_files_properties(${zr_catalog_source} PROPERTIES OBJECT_DEPENDS "${zr_catalog_files}")

add_library(zr_catalogs_embedded OBJECT ${zr_catalog_source})
target_include_directories(zr_catalogs_embedded PRIVATE ${PROJECT_SOURCE_DIR})
# Linking the embedded catalogs brings the code that reads them.
target_link_libraries(zr_catalogs_embedded PUBLIC zr_catalogs)
