zr_test(test_shell_text SOURCES win32/test_shell_text.cpp LIBS zr_shell_text LABELS shell)

if(WIN32)
  # A windowed program with a stub main window, driven by the process tests.
  zr_windowed_executable(zr_shell_testapp win32/shell_test_app.cpp)

  zr_test(test_shell_message_box SOURCES win32/test_shell_message_box.cpp LIBS zr_shell LABELS shell gui)
endif()
