zr_test(test_descricao SOURCES test_descricao.cpp LIBS zr_window_descricao LABELS window)

# The window driven in-process under Wine. Serial: activation, focus and the
# clipboard are shared by every window on the display.
if(WIN32)
  add_executable(test_frm_main gui/test_frm_main.cpp)
  target_include_directories(test_frm_main PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_frm_main PRIVATE zr_window zr_shell zr_gtest_main)

  # Under Wine the tests get a virtual desktop of their own (for this
  # executable only): without a window manager every hidden window would
  # cost a 2-second wait, and other programs' windows cannot take the focus.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME gui_desktop_size COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add
             "HKCU\\Software\\Wine\\Explorer\\Desktops" /v zr-tests /d 1024x768 /f)
    add_test(NAME gui_desktop_app COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add
             "HKCU\\Software\\Wine\\AppDefaults\\test_frm_main.exe\\Explorer" /v Desktop /d zr-tests /f)
    set_tests_properties(gui_desktop_size gui_desktop_app PROPERTIES FIXTURES_SETUP zr_gui_desktop LABELS window)
  endif()
  gtest_discover_tests(test_frm_main DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS window TIMEOUT 120 RUN_SERIAL TRUE FIXTURES_REQUIRED zr_gui_desktop)
endif()
