// The base of every window of the program. One static window procedure finds
// the object (stored at WM_NCCREATE) and hands it each message; that entry
// point is the exception firewall: whatever a handler throws is reported by
// the application and never crosses a Win32 frame.
#pragma once

#include <windows.h>

#include <functional>
#include <span>
#include <string>

namespace shell {

// What happens to a window after its close handler: the main window starts
// with Free (the program ends), any other window with Hide.
enum class CloseAction { None, Hide, Free };

// The system window to make for a BaseWindow.
struct WindowSpec {
  const wchar_t* class_name;  // registered once, on first use
  std::string caption;        // UTF-8
  DWORD style = WS_OVERLAPPEDWINDOW;
  DWORD ex_style = 0;
  // Outer size and place; CW_USEDEFAULT for x and y lets the system choose.
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  bool client_size = false;  // width and height are of the client area
  HWND parent = nullptr;
  HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  HCURSOR cursor = nullptr;  // nullptr: the arrow
};

// One row of a table of child controls.
struct ControlRow {
  const wchar_t* class_name;  // WC_BUTTON, WC_STATIC, WC_EDIT, ... or a registered class
  std::string text;           // UTF-8
  DWORD style;                // WS_CHILD | WS_VISIBLE are added
  DWORD ex_style;
  int x, y, width, height;  // client coordinates of the parent
  int id;                   // control id, sent with WM_COMMAND
};

class BaseWindow {
 public:
  BaseWindow() = default;
  BaseWindow(const BaseWindow&) = delete;
  BaseWindow& operator=(const BaseWindow&) = delete;
  // Destroys the system window if it still exists; the close handler does not run.
  virtual ~BaseWindow();

  HWND Handle() const { return hwnd_; }
  // The object behind one of our system windows; nullptr for any other window.
  static BaseWindow* FromHandle(HWND hwnd);

  // Makes the system window (hidden unless the style says WS_VISIBLE), then
  // runs FormCreate. An error from FormCreate goes to HandleError with this
  // window's ClassName as sender, and creation goes on. An error making the
  // system window is thrown.
  void Create(const WindowSpec& spec);

  // The class name given to the error handling as sender ("TfrmMain").
  virtual const char* ClassName() const { return "TForm"; }

  // The close request (close box, Alt+F4, WM_CLOSE, or Close()): runs
  // FormClose with Free for the main window and Hide otherwise; Free on the
  // main window makes the termination request, Hide hides the window. An
  // error from FormClose abandons the request: the window stays open.
  void Close();

  // Called by the event loop for each message meant for this window or one
  // of its controls, before it is dispatched; true means it was consumed.
  // The default gives dialog keyboard handling (IsDialogMessage: Tab order,
  // access keys; Enter and Esc arrive as WM_COMMAND IDOK and IDCANCEL).
  virtual bool PreTranslateMessage(MSG& msg);

  // Makes a child control from a table row, with `font` set on it.
  HWND CreateControl(const ControlRow& row, HFONT font = nullptr);
  // The same for each row of a table.
  void CreateControls(std::span<const ControlRow> rows, HFONT font = nullptr);

 protected:
  // Every message of the window. The default handles WM_CLOSE (Close),
  // WM_COMMAND (OnCommand) and passes the rest to DefaultMessage.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT DefaultMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  // Named handlers.
  virtual void FormCreate() {}
  virtual void FormClose(CloseAction& /*action*/) {}
  virtual void OnCommand(int /*id*/, int /*code*/, HWND /*control*/) {}

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  HWND hwnd_ = nullptr;
};

// Hooks a child control's messages: `handler` sees each message first and
// returns true when it handled it (with `result` set); otherwise the
// control's own procedure runs. The handler runs behind the same exception
// firewall as a window's messages. The hook goes away with the control.
using ControlHandler =
    std::function<bool(HWND control, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result)>;
void SubclassControl(HWND control, ControlHandler handler);

}  // namespace shell
