zr_test(test_shell_text SOURCES win32/test_shell_text.cpp LIBS zr_shell_text LABELS shell)

if(WIN32)
  # A windowed program with a stub main window, driven by the process tests.
  zr_windowed_executable(zr_shell_testapp win32/shell_test_app.cpp)

  # Both drive message boxes, which the tests find by their window class
  # anywhere on the display: one at a time.
  zr_test(test_shell_process SOURCES win32/test_shell_process.cpp LIBS zr_platform version LABELS shell
          LOCK zr_message_boxes)
  target_compile_definitions(test_shell_process PRIVATE ZR_SHELL_TESTAPP="$<TARGET_FILE:zr_shell_testapp>")
  add_dependencies(test_shell_process zr_shell_testapp)
  # The real program's version data and icon, checked beside the test app's.
  target_compile_definitions(test_shell_process PRIVATE ZR_ZREPLACE_EXE="$<TARGET_FILE:ZReplace>")
  add_dependencies(test_shell_process ZReplace)

  zr_test(test_shell_message_box SOURCES win32/test_shell_message_box.cpp LIBS zr_shell LABELS shell
          LOCK zr_message_boxes)
endif()
