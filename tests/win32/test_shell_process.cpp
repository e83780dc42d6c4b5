// The windowed program as a whole: a real process of the shell's test
// program, its error report answered from here, its exit code read back.
// Also the resources built into the executable.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/win32/utf16.h"
#include "support/temp_dir.h"

namespace {

// Turns /b/app.exe into Z:\b\app.exe; a path that has a drive letter just gets its slashes
// changed.
std::wstring WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;  // Wine's view of the build folder
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return plat::Widen(path);
}

// Owns the process and its two handles. The destructor ends a process that still runs, so a test
// that leaves early through a failed ASSERT leaves no program behind.
class App {
 public:
  // `output`, when given, is an inheritable handle that becomes the program's
  // standard output.
  explicit App(const std::wstring& args, HANDLE output = nullptr) {
    std::wstring command = L"\"" + WindowsPath(ZR_SHELL_TESTAPP) + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (output) {
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdOutput = output;
    }
    // CreateProcessW may write into the command line, so it gets a modifiable buffer. Handles are
    // inherited just when an output is given. EXPECT is used because a fatal assertion returns
    // from the function in a way a constructor does not allow.
    EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                               nullptr, &si, &pi_));
  }
  ~App() {
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }

  // A top-level window of the program of the given class, waited for.
  HWND Find(const wchar_t* class_name, DWORD timeout_ms = 20000) {
    // Polls in rounds of 50 ms: 20000 ms make at most 400 rounds. The wait on the process at the
    // end of a round is also the pause, so a program that has ended gives null without waiting out
    // the time.
    for (DWORD waited = 0; waited < timeout_ms; waited += 50) {
      struct Search {
        DWORD pid;
        const wchar_t* class_name;
        HWND found;
      } search{pi_.dwProcessId, class_name, nullptr};
      EnumWindows(
          [](HWND hwnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            wchar_t name[64];
            GetClassNameW(hwnd, name, 64);
            // Checks the process id too, as another program may have a window of the same class; a
            // hidden window does not count as found.
            if (pid == s->pid && wcscmp(name, s->class_name) == 0 && IsWindowVisible(hwnd)) {
              s->found = hwnd;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (search.found) return search.found;
      if (WaitForSingleObject(pi_.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }
  HWND Box() { return Find(L"ZrMessageBox"); }
  HWND Main() { return Find(L"ZrShellStub"); }

  // The exit code, or -1 when the program is still running after the wait.
  int ExitCode(DWORD timeout_ms = 20000) {
    if (WaitForSingleObject(pi_.hProcess, timeout_ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION pi_{};
};

// Posts the command a click on the button would send its parent. Posting does not wait for the
// other process to handle it.
void Answer(HWND box, int id) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

std::wstring Text(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

TEST(ShellProcess, ClosingTheMainWindowEndsWithZero) {
  App app(L"--close-now");
  EXPECT_EQ(app.ExitCode(), 0);
}

TEST(ShellProcess, ErrorReportTitledWithTheProgramNameAndOkGoesOn) {
  App app(L"--error-click");
  HWND box = app.Box();
  ASSERT_TRUE(box);
  EXPECT_EQ(Text(box), L"zr_shell_testapp");
  EXPECT_TRUE(GetDlgItem(box, IDOK));
  EXPECT_TRUE(GetDlgItem(box, IDABORT));
  Answer(box, IDOK);
  // OK must leave the program running, so this wait is expected to time out; the code 0 comes
  // later, from closing the window.
  EXPECT_EQ(app.ExitCode(500), -1);  // still running
  HWND main = app.Main();
  ASSERT_TRUE(main);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(app.ExitCode(), 0);
}

TEST(ShellProcess, HowTheProgramEnds) {
  struct Case {
    const wchar_t* args;
    int answer;  // 0: no box expected
    int exit_code;
  } cases[] = {
      {L"--error-click", IDABORT, 0},   // Abort in the report
      {L"--nested-error", 0, 0},        // an error while the report is open
      {L"--broken-window", IDOK, 217},  // escapes every handler, after the report
      {L"--abort-kind", 0, 0},          // silent: no report, the window closes
  };
  for (const auto& c : cases) {
    App app(c.args);
    // With no answer the program must end by itself: --nested-error leaves the first report open
    // until the timer throws again after 100 ms, and --abort-kind posts its own WM_CLOSE before
    // throwing.
    if (c.answer) {
      HWND box = app.Box();
      ASSERT_TRUE(box) << c.args;
      Answer(box, c.answer);
    }
    EXPECT_EQ(app.ExitCode(), c.exit_code) << c.args;
  }
}

TEST(ShellProcess, ErrorInCreationOrCloseHandlerKeepsTheWindow) {
  for (const wchar_t* args : {L"--create-error", L"--close-error --close-now"}) {
    App app(args);
    HWND box = app.Box();
    ASSERT_TRUE(box) << args;
    Answer(box, IDOK);
    HWND main = app.Main();
    ASSERT_TRUE(main) << args;  // shown all the same / still open
    EXPECT_EQ(app.ExitCode(300), -1) << args;
    // The stub's close handler throws just on its first call, so this second close succeeds after
    // --close-error.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.ExitCode(), 0) << args;
  }
}

TEST(ShellProcess, DiagnosticLogByArgumentAndByEnvironment) {
  TempDir dir;
  const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} .*)");
  for (bool by_argument : {true, false}) {
    const std::string log = dir / (by_argument ? "arg.log" : "env.log");
    // These 7 bytes show that the log is appended to: they must still come first, and the first
    // log line starts at offset 7.
    WriteBytes(log, "antes\r\n");
    std::wstring args = L"--error-click";
    if (by_argument) {
      args += L" \"--debug-log=" + plat::Widen(log) + L"\"";
    } else {
      // The child inherits this process's environment, so the variable is set before the start and
      // removed afterwards, or later tests would log too.
      SetEnvironmentVariableW(L"zr_shell_testapp_debuglog", plat::Widen(log).c_str());
    }
    {
      App app(args);
      HWND box = app.Box();
      ASSERT_TRUE(box);
      Answer(box, IDABORT);
      EXPECT_EQ(app.ExitCode(), 0);
    }
    SetEnvironmentVariableW(L"zr_shell_testapp_debuglog", nullptr);
    const std::string text = ReadBytes(log);
    // Searching back from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(text.rfind("antes\r\n", 0), 0u) << "appended";
    EXPECT_NE(text.find("Filtro inv\xC3\xA1lido"), std::string::npos) << text;
    EXPECT_NE(text.find("zr_shell_testapp.exe+0x"), std::string::npos) << text;
    const std::string first = text.substr(7, text.find('\r', 7) - 7);
    EXPECT_TRUE(std::regex_match(first, line)) << first;
  }
}

TEST(ShellProcess, DiagnosticLogWithoutAFileGoesToStandardOutput) {
  TempDir dir;
  dir.MakeFolder("pasta");
  // No log named, and a log that cannot be opened (a folder).
  for (const std::wstring& extra :
       {std::wstring(), L" \"--debug-log=" + plat::Widen(dir / "pasta") + L"\""}) {
    const std::string saida = dir / "saida.txt";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // CREATE_ALWAYS empties the file, so the second round cannot pass on the first round's text.
    // The handle must be inheritable to reach the program.
    HANDLE out = CreateFileW(plat::Widen(saida).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    {
      App app(L"--error-click" + extra, out);
      HWND box = app.Box();
      ASSERT_TRUE(box);
      Answer(box, IDABORT);
      EXPECT_EQ(app.ExitCode(), 0);
    }
    CloseHandle(out);
    const std::string text = ReadBytes(saida);
    EXPECT_NE(text.find("Filtro inv\xC3\xA1lido"), std::string::npos) << text;
    EXPECT_NE(text.find("zr_shell_testapp.exe+0x"), std::string::npos) << text;
  }
}

// Version data and icon sizes of a built executable.
void CheckResources(const std::string& exe) {
  const std::wstring path = WindowsPath(exe);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << exe;
  // The pointers VerQueryValueW gives back lead into this buffer, so it has to outlive them.
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // Language and code page form the name of the string table queried below: 0x0416 and 1252, which
  // is 0x04E4, give 041604E4.
  EXPECT_EQ(translation[0], 0x0416);
  EXPECT_EQ(translation[1], 1252);
  for (auto [key, value] :
       {std::pair{L"FileDescription", L"Zentavolo Replace"}, std::pair{L"ProductName", L"Zentavolo Replace"},
        std::pair{L"CompanyName", L"Zentavolo Inform\u00e1tica"},
        std::pair{L"OriginalFilename", L"ZReplace.exe"}}) {
    wchar_t* text = nullptr;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041604E4\\") + key;
    ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << key;
    EXPECT_EQ(std::wstring(text), value);
  }

  // Mapped as data, so none of its code runs. The resource pointers lead into this mapping, so
  // FreeLibrary comes last.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(module);
  HRSRC group = FindResourceW(module, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_TRUE(group);
  const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
  // The count is the third WORD of a 6-byte header; entries of 14 bytes follow, so entry 2 starts
  // at 6 + 28 = 34.
  const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = dir + 6 + 14 * i;  // width, height, colours, reserved, planes, bit count, bytes, id
    EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << "bit count";
    // The width has one byte, enough for the 128 expected as the largest.
    sizes.push_back(entry[0]);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 96, 128}));
  FreeLibrary(module);
}

TEST(ShellResources, VersionDataAndIconSizes) {
  CheckResources(ZR_SHELL_TESTAPP);
#ifdef ZR_ZREPLACE_EXE
  CheckResources(ZR_ZREPLACE_EXE);
#endif
}

}  // namespace
