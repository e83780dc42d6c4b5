/*
 * Windows entry point; RunProgram's result becomes the process exit code.
 */
#include <windows.h>

#include "shell/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return shell::RunProgram(); }
