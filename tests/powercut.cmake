# The settings save that tests/powercut's guest runs under a power cut: a
# Linux program, put in the guest's initramfs beside zreplace-cli.
if(NOT WIN32)
  add_executable(powercut_save_settings powercut/save_settings.cpp)
  target_link_libraries(powercut_save_settings PRIVATE zr_settings)
endif()
