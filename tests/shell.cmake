zr_test(test_shell_text SOURCES win32/test_shell_text.cpp LIBS zr_shell_text LABELS shell)
