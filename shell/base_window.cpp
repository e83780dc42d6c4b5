/*
 * Binds C++ objects to system windows. Create registers the window class on first use and passes
 * the object through CreateWindowExW; WindowProc picks it up at WM_NCCREATE, links the two, and
 * from then on routes messages to the virtual HandleMessage inside Guarded. The link is cut by
 * WM_NCDESTROY or by the destructor, whichever comes first, and both clear the user data, the
 * registry entry and hwnd_ together. Child controls can get a hook, kept in a window property,
 * that runs a handler ahead of the control's own procedure.
 */
#include "shell/base_window.h"

#include <memory>
#include <unordered_map>

#include "platform/win32/utf16.h"
#include "shell/application.h"
#include "shell/os_error.h"

namespace shell {

namespace {

// Our live system windows; FromHandle must not trust another window's user data.
std::unordered_map<HWND, BaseWindow*>& Registry() {
  // Built on the first call, so it is ready whatever the order of static initialisation. The map
  // has no lock: create, look up and destroy windows on one thread.
  static std::unordered_map<HWND, BaseWindow*> windows;
  return windows;
}

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

void ReleaseControlHandlers(HWND parent);

}  // namespace

BaseWindow::~BaseWindow() {
  // Null when Create never ran or when WM_NCDESTROY has already cut the link.
  if (hwnd_) {
    HWND hwnd = hwnd_;
    // Detach first: the messages of the destruction must not reach a
    // half-destroyed object.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    Registry().erase(hwnd);
    hwnd_ = nullptr;
    // The controls' handlers may refer to the derived object, already gone.
    ReleaseControlHandlers(hwnd);
    // With the user data at 0, WindowProc sends these last messages straight to DefWindowProcW.
    // The children die here too, and each HookProc then frees its own Hook.
    DestroyWindow(hwnd);
  }
}

BaseWindow* BaseWindow::FromHandle(HWND hwnd) {
  // Only the handle's value is compared, so a null, foreign or already destroyed handle simply
  // gives nullptr.
  const auto found = Registry().find(hwnd);
  return found == Registry().end() ? nullptr : found->second;
}

void BaseWindow::Create(const WindowSpec& spec) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Fails for a name not registered yet. A later window of the same class keeps the icons, cursor
  // and background of the first spec.
  if (!GetClassInfoExW(Instance(), spec.class_name, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = Instance();
    wc.hIcon = App().Icon();
    wc.hIconSm = App().SmallIcon();
    wc.hCursor = spec.cursor ? spec.cursor : LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = spec.background;
    wc.lpszClassName = spec.class_name;
    if (!RegisterClassExW(&wc)) throw OsError(GetLastError());
  }
  int width = spec.width, height = spec.height;
  // CW_USEDEFAULT is no real size to convert. AdjustWindowRectEx moves left and top below zero,
  // hence the differences: a client width of 300 with 8-pixel borders gives -8 to 308, so 316.
  if (spec.client_size && width != CW_USEDEFAULT) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, spec.style, FALSE, spec.ex_style);
    width = r.right - r.left;
    height = r.bottom - r.top;
  }
  const std::wstring caption = plat::Widen(spec.caption);
  // WM_NCCREATE arrives inside this call, so hwnd_ is set and HandleMessage already runs before it
  // returns. The derived object must therefore be fully constructed before Create is called.
  if (!CreateWindowExW(spec.ex_style, spec.class_name, caption.c_str(), spec.style, spec.x, spec.y, width,
                       height, spec.parent, nullptr, Instance(), this)) {
    throw OsError(GetLastError());
  }
  try {
    FormCreate();
  } catch (...) {
    App().HandleError(std::current_exception(), ClassName());
  }
}

void BaseWindow::Close() {
  const bool is_main = App().MainWindow() == this;
  CloseAction action = is_main ? CloseAction::Free : CloseAction::Hide;
  FormClose(action);  // an error here leaves the request: the window stays open
  switch (action) {
    case CloseAction::None: break;
    case CloseAction::Hide: ShowWindow(hwnd_, SW_HIDE); break;
    case CloseAction::Free:
      // The main window is not destroyed here. For another window, WM_NCDESTROY resets hwnd_
      // before DestroyWindow returns; the C++ object itself stays.
      if (is_main) {
        App().Terminate();
      } else {
        DestroyWindow(hwnd_);
      }
      break;
  }
}

bool BaseWindow::PreTranslateMessage(MSG& msg) { return hwnd_ && IsDialogMessageW(hwnd_, &msg); }

HWND BaseWindow::CreateControl(const ControlRow& row, HFONT font) {
  const std::wstring text = plat::Widen(row.text);
  // For a child window the menu parameter carries the control id. It returns in the low word of
  // WM_COMMAND, so ids must fit in 16 bits.
  HWND control = CreateWindowExW(
      row.ex_style, row.class_name, text.c_str(), row.style | WS_CHILD | WS_VISIBLE, row.x, row.y, row.width,
      row.height, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), Instance(), nullptr);
  if (!control) throw OsError(GetLastError());
  if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void BaseWindow::CreateControls(std::span<const ControlRow> rows, HFONT font) {
  for (const ControlRow& row : rows) CreateControl(row, font);
}

LRESULT BaseWindow::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE: Close(); return 0;
    case WM_COMMAND: OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam)); return 0;
    default: return DefaultMessage(msg, wparam, lparam);
  }
}

LRESULT BaseWindow::DefaultMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd_, msg, wparam, lparam);
}

LRESULT CALLBACK BaseWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  BaseWindow* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<BaseWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    // Must be set before HandleMessage runs, because DefaultMessage passes hwnd_ on.
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    Registry()[hwnd] = self;
  } else {
    self = reinterpret_cast<BaseWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  // Messages before WM_NCCREATE, and after the object let go.
  if (!self) return DefWindowProcW(hwnd, msg, wparam, lparam);

  const LRESULT result = Guarded([&] { return self->HandleMessage(msg, wparam, lparam); }, LRESULT{0});
  // Unlinked only after the handler, which may still need Handle(). As self is written afterwards,
  // a handler must not delete the object during WM_NCDESTROY.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    Registry().erase(hwnd);
    self->hwnd_ = nullptr;
  }
  return result;
}

// Subclassed controls: the original procedure and the handler live in a
// window property until the control is destroyed.
namespace {

constexpr const wchar_t* kHookProperty = L"ZrControlHook";

struct Hook {
  WNDPROC original;
  std::shared_ptr<ControlHandler> handler;
};

// Runs the handler before the control's own procedure, except for WM_NCDESTROY, which the handler
// never sees: there the original procedure is put back and the property removed before the Hook is
// freed.
LRESULT CALLBACK HookProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* hook = static_cast<Hook*>(GetPropW(hwnd, kHookProperty));
  if (!hook) return DefWindowProcW(hwnd, msg, wparam, lparam);
  const WNDPROC original = hook->original;
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    RemovePropW(hwnd, kHookProperty);
    delete hook;
    return CallWindowProcW(original, hwnd, msg, wparam, lparam);
  }
  // Kept alive here even if the handler destroys its own control.
  const std::shared_ptr<ControlHandler> handler = hook->handler;
  if (!handler) return CallWindowProcW(original, hwnd, msg, wparam, lparam);
  LRESULT result = 0;
  // The fallback true makes a throwing handler count as having handled the message, with result at
  // 0 unless it was already set.
  const bool handled = Guarded([&] { return (*handler)(hwnd, msg, wparam, lparam, result); }, true);
  return handled ? result : CallWindowProcW(original, hwnd, msg, wparam, lparam);
}

BOOL CALLBACK ReleaseHandler(HWND control, LPARAM) {
  // Only the handler is dropped. The Hook must stay, since HookProc still needs the original
  // procedure until the control is destroyed.
  if (auto* hook = static_cast<Hook*>(GetPropW(control, kHookProperty))) hook->handler.reset();
  return TRUE;
}

void ReleaseControlHandlers(HWND parent) { EnumChildWindows(parent, ReleaseHandler, 0); }

}  // namespace

void SubclassControl(HWND control, ControlHandler handler) {
  auto shared = std::make_shared<ControlHandler>(std::move(handler));
  // A second call swaps the handler only. Installing HookProc again would record HookProc as its
  // own original and recurse without end.
  if (auto* hook = static_cast<Hook*>(GetPropW(control, kHookProperty))) {
    hook->handler = std::move(shared);
    return;
  }
  auto* hook = new Hook{nullptr, std::move(shared)};
  // The property goes in before the procedure is replaced, because HookProc finds its Hook there.
  // From here on the control owns the Hook.
  if (!SetPropW(control, kHookProperty, hook)) {
    delete hook;
    throw OsError(GetLastError());
  }
  hook->original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HookProc)));
}

}  // namespace shell
