zr_test(test_platform_files SOURCES test_platform_files.cpp LIBS zr_platform LABELS platform)
zr_test(test_wildcard SOURCES test_wildcard.cpp LIBS zr_platform LABELS platform)
zr_test(test_replace_session SOURCES test_replace_session.cpp LIBS zr_platform LABELS platform)
