/*
 * Shows a modal message box built from an ordinary window with owner-drawn buttons. ShowMessageBox
 * puts a MessageBoxWindow on the stack; its Run creates the window, sizes it around the measured
 * text, disables the owner and pumps messages until there is an answer. Keys, clicks and the close
 * box all end in Finish, which stores the result and sets the flag the loop tests. The window
 * itself is destroyed only later, by the base destructor.
 */
#include "shell/message_box.h"

#include <algorithm>
#include <cwctype>
#include <memory>

#include "catalogs/texts.h"
#include "platform/win32/utf16.h"
#include "shell/application.h"
#include "shell/base_window.h"
#include "shell/message_text.h"
#include "shell/png_image.h"

namespace shell {

namespace {

// These sizes are pixels and are not scaled to the display's DPI.
constexpr int kMargin = 10;  // from the edges, between icon and text, between rows and buttons
constexpr int kIconSize = 32;
constexpr int kPictureSize = 16;
constexpr int kMinButtonWidth = 75;
constexpr int kMinButtonHeight = 25;

// Answer and DrawButton map ids back to buttons, so each id must be unique. The last three buttons
// have no standard Win32 id and take 101 to 103.
int ControlId(MsgButton b) {
  switch (b) {
    case MsgButton::Ok: return IDOK;
    case MsgButton::Cancel: return IDCANCEL;
    case MsgButton::Abort: return IDABORT;
    case MsgButton::Retry: return IDRETRY;
    case MsgButton::Ignore: return IDIGNORE;
    case MsgButton::Yes: return IDYES;
    case MsgButton::No: return IDNO;
    case MsgButton::Close: return IDCLOSE;
    case MsgButton::Help: return IDHELP;
    case MsgButton::All: return 101;
    case MsgButton::NoToAll: return 102;
    case MsgButton::YesToAll: return 103;
  }
  return 0;
}

// A button without a picture gets nullptr, and layout and drawing then leave no room for one.
const wchar_t* PictureName(MsgButton b) {
  switch (b) {
    case MsgButton::Ok: return L"BTN_OK";
    case MsgButton::Yes: return L"BTN_YES";
    case MsgButton::No: return L"BTN_NO";
    case MsgButton::Abort: return L"BTN_ABORT";
    default: return nullptr;
  }
}

HICON KindIcon(MsgKind kind) {
  const wchar_t* system = nullptr;
  const wchar_t* fallback = nullptr;
  switch (kind) {
    case MsgKind::Information:
      system = IDI_INFORMATION;
      fallback = L"DIALOG_INFORMATION";
      break;
    case MsgKind::Confirmation:
      system = IDI_QUESTION;
      fallback = L"DIALOG_CONFIRMATION";
      break;
    case MsgKind::Error: system = IDI_ERROR; break;
    case MsgKind::Warning: system = IDI_WARNING; break;
  }
  // LR_SHARED leaves the icon to the system, so it must not be destroyed. The result can be null,
  // most directly for Error and Warning, which have no fallback; the text then starts at the left
  // margin.
  auto icon = static_cast<HICON>(LoadImageW(nullptr, system, IMAGE_ICON, kIconSize, kIconSize, LR_SHARED));
  if (!icon && fallback) icon = PngResourceIcon(fallback);
  return icon;
}

bool Has(const std::vector<MsgButton>& buttons, MsgButton b) {
  return std::find(buttons.begin(), buttons.end(), b) != buttons.end();
}

bool OnlyControlHeld() {
  // GetKeyState is negative while a key is down. Requiring Alt to be up also rules out AltGr,
  // which reports as Ctrl+Alt.
  return GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0 &&
         GetKeyState(VK_LWIN) >= 0 && GetKeyState(VK_RWIN) >= 0;
}

// The letter after a single "&", upper-cased; 0 for none.
wchar_t AccessKey(const std::wstring& caption) {
  // Stops one short of the end, so a trailing "&" names no key. "&Yes" gives Y; in "A && &B" the
  // doubled sign is skipped as a literal and B is found.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != L'&') continue;
    if (caption[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(std::towupper(caption[i + 1]));
  }
  return 0;
}

// Copying is best effort: if the clipboard is busy or memory runs out, the box carries on without
// a message.
void CopyToClipboard(HWND owner, const std::string& text) {
  const std::wstring wide = plat::Widen(text);
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  // CF_UNICODETEXT must end in a null character, hence the extra one.
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(memory)) {
      memcpy(p, wide.c_str(), bytes);
      GlobalUnlock(memory);
      // On success the system owns the memory and it must not be freed here; only a failed call
      // leaves it with us.
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

class MessageBoxWindow : public BaseWindow {
 public:
  MessageBoxWindow(MsgKind kind, std::string title, const std::string& text, std::vector<MsgButton> buttons)
      : kind_(kind), title_(std::move(title)), text_(text), buttons_(std::move(buttons)) {
    // Only the drawn copy gets CR LF breaks; text_ keeps the caller's text for the clipboard.
    shown_text_ = plat::Widen(CrLfLineBreaks(text));
    for (MsgButton b : buttons_) captions_.push_back(ButtonCaption(b));
    // The default is chosen by meaning before position: {No, Yes} gives Yes, while {Retry, Abort}
    // gives Retry as the first.
    if (Has(buttons_, MsgButton::Yes)) {
      default_ = MsgButton::Yes;
    } else if (Has(buttons_, MsgButton::Ok)) {
      default_ = MsgButton::Ok;
    } else if (!buttons_.empty()) {
      default_ = buttons_.front();
    }
    // The button that Esc stands for: with Yes and No it is No, with Ok alone it is Ok. If none of
    // the three is present, has_cancel_ stays false and Esc returns Cancel although no such button
    // is shown.
    for (MsgButton b : {MsgButton::Cancel, MsgButton::No, MsgButton::Ok}) {
      if (Has(buttons_, b)) {
        cancel_ = b;
        has_cancel_ = true;
        break;
      }
    }
  }

  ~MessageBoxWindow() override {
    if (font_) DeleteObject(font_);
  }

  const char* ClassName() const override { return "TMessageBoxForm"; }

  MsgButton Run(HWND owner) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    icon_ = KindIcon(kind_);

    WindowSpec spec{kMessageBoxClass, title_};
    spec.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    spec.ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    spec.parent = owner;
    // Starts with no size because measuring needs the window's device context; LayOut sets the
    // real size before the box is shown.
    spec.x = spec.y = spec.width = spec.height = 0;
    Create(spec);
    // Runs before the owner is disabled, so an error while making the buttons leaves the owner
    // usable.
    LayOut();

    // Modal: the owner takes no input until the box is gone.
    const bool disabled_owner = owner && IsWindowEnabled(owner);
    if (disabled_owner) EnableWindow(owner, FALSE);
    // Enables the owner again even if an exception leaves the loop.
    struct Reenable {
      HWND owner;
      bool active;
      ~Reenable() {
        if (active) EnableWindow(owner, TRUE);
      }
    } reenable{owner, disabled_owner};

    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
    if (HWND focus = GetDlgItem(Handle(), ControlId(default_))) SetFocus(focus);

    MSG msg;
    // The loop takes messages for every window of this thread, so the others go on painting while
    // the box is up.
    while (!done_) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        // A quit request ends the box; the loop outside sees it again.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      // GetMessageW failed; result_ is still Cancel unless an answer came in.
      if (got < 0) break;
      if (PreTranslateMessage(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Give the activation back before the box disappears, or the system
    // would pass it to some other program's window.
    if (reenable.active) {
      EnableWindow(owner, TRUE);
      reenable.active = false;
    }
    if (owner) SetActiveWindow(owner);
    return result_;
  }

  bool PreTranslateMessage(MSG& msg) override {
    HWND box = Handle();
    // Messages for other windows go on to normal dispatch.
    if (!box || (msg.hwnd != box && !IsChild(box, msg.hwnd))) return false;
    switch (msg.message) {
      case WM_KEYDOWN:
        if (msg.wParam == VK_RETURN) {
          HWND focus = GetFocus();
          // Enter presses the focused button, not always the default one. If the focus is on the
          // box itself or elsewhere, the default is used.
          const int id = focus && GetParent(focus) == box ? GetDlgCtrlID(focus) : ControlId(default_);
          Answer(id);
          return true;
        }
        if (msg.wParam == VK_ESCAPE) {
          if (has_cancel_) {
            Answer(ControlId(cancel_));
          } else {
            Finish(MsgButton::Cancel);
          }
          return true;
        }
        // Letter key codes equal the capital letters, so 'C' matches whether or not Caps Lock is
        // on.
        if ((msg.wParam == 'C' || msg.wParam == VK_INSERT) && OnlyControlHeld()) {
          CopyToClipboard(box, MessageBoxCopyText(title_, text_, captions_));
          return true;
        }
        break;
      case WM_CHAR:
      case WM_SYSCHAR: {
        // An access key works with Alt (WM_SYSCHAR) and without it (WM_CHAR). If two captions
        // share a letter, the first button wins. An unmatched WM_SYSCHAR goes on to
        // IsDialogMessageW.
        const auto key = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(msg.wParam)));
        for (size_t i = 0; i < buttons_.size(); ++i) {
          if (key && AccessKey(plat::Widen(captions_[i])) == key) {
            Answer(ControlId(buttons_[i]));
            return true;
          }
        }
        if (msg.message == WM_CHAR) return true;  // nothing else in the box takes typing
        break;
      }
    }
    return IsDialogMessageW(box, &msg);
  }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    switch (msg) {
      // Replaces the base handling, which would hide the window through Close and leave the loop
      // in Run waiting.
      case WM_CLOSE:  // close box, Alt+F4
        Finish(MsgButton::Cancel);
        return 0;
      case WM_COMMAND:
        // Other button notifications, such as focus changes, carry a different high word and are
        // ignored.
        if (HIWORD(wparam) == BN_CLICKED) Answer(LOWORD(wparam));
        return 0;
      case WM_PAINT: Paint(); return 0;
      case WM_DRAWITEM: DrawButton(*reinterpret_cast<DRAWITEMSTRUCT*>(lparam)); return TRUE;
      default: return DefaultMessage(msg, wparam, lparam);
    }
  }

 private:
  // An id that belongs to none of the buttons does nothing, and the box stays open.
  void Answer(int id) {
    for (MsgButton b : buttons_) {
      if (ControlId(b) == id) Finish(b);
    }
  }

  // Does not destroy the window; Run leaves its loop at the next test of done_ and must first give
  // the activation back to the owner.
  void Finish(MsgButton result) {
    result_ = result;
    done_ = true;
  }

  // Measures with the box's font, so font_ must exist before this is called. DT_CALCRECT makes
  // DrawTextW fit the rectangle instead of drawing. The height is at least one text line, or 0 for
  // an empty text.
  SIZE Measure(const std::wstring& text, UINT flags, int max_width) const {
    HDC dc = GetDC(Handle());
    HGDIOBJ old = SelectObject(dc, font_);
    RECT r{0, 0, max_width, 0};
    if (!text.empty()) DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_CALCRECT);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    if (text.empty()) r.bottom = 0;
    return {r.right - r.left, std::max<LONG>(r.bottom - r.top, text.empty() ? 0 : tm.tmHeight)};
  }

  void LayOut() {
    const int text_left = icon_ ? kMargin + kIconSize + kMargin : kMargin;
    // Wraps at half the screen width. The flags must match those in Paint, or the text would break
    // differently from what was measured.
    const SIZE text = Measure(shown_text_, DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS,
                              GetSystemMetrics(SM_CXSCREEN) / 2);
    text_rect_ = {text_left, kMargin, text_left + text.cx, kMargin + text.cy};
    // The taller of icon and text decides: with an icon and a 15-pixel line this is 10 + 32 = 42,
    // so the buttons start at 52.
    const int content_bottom = kMargin + std::max<int>(icon_ ? kIconSize : 0, text.cy);

    std::vector<SIZE> sizes;
    int row_width = 0;
    for (size_t i = 0; i < buttons_.size(); ++i) {
      const SIZE caption = Measure(plat::Widen(captions_[i]), DT_SINGLELINE, 10000);
      const wchar_t* picture_name = PictureName(buttons_[i]);
      const int picture = picture_name && PngResourceIcon(picture_name) ? kPictureSize + 4 : 0;
      // Room for caption, picture with its gap, and padding: a 60-pixel caption with a picture
      // gives 60 + 20 + 20 = 100, while a 30-pixel one gives 70 and is raised to 75.
      sizes.push_back({std::max<LONG>(kMinButtonWidth, caption.cx + picture + 20),
                       std::max<LONG>(kMinButtonHeight, caption.cy + 10)});
      // The gap is added only between buttons: two of 75 pixels make a row of 160.
      row_width += sizes.back().cx + (i ? kMargin : 0);
    }
    const int button_height = sizes.empty() ? 0 : sizes.front().cy;
    const int client_width = std::max<int>(text_rect_.right + kMargin, row_width + 2 * kMargin);
    const int buttons_top = content_bottom + kMargin;
    const int client_height = buttons_top + button_height + (sizes.empty() ? 0 : kMargin);

    // Centres the row: in a client width of 300, a row of 160 starts at 70 and its second button
    // at 155.
    int x = (client_width - row_width) / 2;
    for (size_t i = 0; i < buttons_.size(); ++i) {
      // BS_OWNERDRAW makes each button ask for its drawing through WM_DRAWITEM. The order of
      // creation is also the Tab order.
      const ControlRow row{L"BUTTON",
                           captions_[i],
                           WS_TABSTOP | BS_OWNERDRAW,
                           0,
                           x,
                           buttons_top,
                           static_cast<int>(sizes[i].cx),
                           static_cast<int>(sizes[i].cy),
                           ControlId(buttons_[i])};
      CreateControl(row, font_);
      x += sizes[i].cx + kMargin;
    }

    // Read back from the window, since the system may have adjusted the styles asked for, and the
    // frame size depends on them.
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE));
    const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_EXSTYLE));
    RECT frame{0, 0, client_width, client_height};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Centred on the primary monitor, which is what these metrics describe, not over the owner.
    SetWindowPos(Handle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void Paint() {
    PAINTSTRUCT ps;
    // Also marks the area as painted; without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(Handle(), &ps);
    if (icon_) DrawIconEx(dc, kMargin, kMargin, icon_, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT r = text_rect_;
    DrawTextW(dc, shown_text_.c_str(), static_cast<int>(shown_text_.size()), &r,
              DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    EndPaint(Handle(), &ps);
  }

  // Push buttons with a picture left of the caption; the focused one wears
  // the default frame, as the system's own buttons do.
  void DrawButton(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    const bool focused = item.itemState & ODS_FOCUS;
    const bool pressed = item.itemState & ODS_SELECTED;
    // Clears the previous state first. DrawFocusRect below works by XOR, so drawing it over an old
    // one would erase it.
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (focused) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
      // Moves the button face inside the one-pixel frame; the contents are placed from item.rcItem
      // and so do not shift with the focus.
      InflateRect(&r, -1, -1);
    }
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED | DFCS_FLAT : 0));
    if (pressed) FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));

    MsgButton button = MsgButton::Ok;
    for (MsgButton b : buttons_) {
      if (ControlId(b) == static_cast<int>(item.CtlID)) button = b;
    }
    const wchar_t* picture_name = PictureName(button);
    HICON picture = picture_name ? PngResourceIcon(picture_name) : nullptr;
    // Holds 255 characters; a longer caption is cut when drawn.
    wchar_t caption[256] = {};
    GetWindowTextW(item.hwndItem, caption, 256);
    HGDIOBJ old = SelectObject(dc, font_);
    RECT measure{0, 0, 10000, 0};
    DrawTextW(dc, caption, -1, &measure, DT_SINGLELINE | DT_CALCRECT);
    const int group = measure.right + (picture ? kPictureSize + 4 : 0);
    const int shift = pressed ? 1 : 0;
    // Picture and caption are centred as one group: on a button 100 wide, a 40-pixel caption with
    // a picture makes 60, so the picture starts at 20 and the text at 40. A pressed button moves
    // both by one pixel right and down.
    int x = (item.rcItem.left + item.rcItem.right - group) / 2 + shift;
    const int middle = (item.rcItem.top + item.rcItem.bottom) / 2 + shift;
    if (picture) {
      DrawIconEx(dc, x, middle - kPictureSize / 2, picture, kPictureSize, kPictureSize, 0, nullptr,
                 DI_NORMAL);
      x += kPictureSize + 4;
    }
    RECT text{x, item.rcItem.top + shift, x + measure.right, item.rcItem.bottom + shift};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, caption, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    SelectObject(dc, old);
    if (focused) {
      RECT focus = item.rcItem;
      InflateRect(&focus, -4, -4);
      DrawFocusRect(dc, &focus);
    }
  }

  MsgKind kind_;
  std::string title_;
  std::string text_;
  std::wstring shown_text_;
  std::vector<MsgButton> buttons_;
  std::vector<std::string> captions_;
  MsgButton default_ = MsgButton::Ok;
  // Meaningful only while has_cancel_ is true.
  MsgButton cancel_ = MsgButton::Cancel;
  bool has_cancel_ = false;
  HFONT font_ = nullptr;
  HICON icon_ = nullptr;
  // Client coordinates of the text, set by LayOut and used by Paint.
  RECT text_rect_{};
  bool done_ = false;
  // Also the answer when a quit request or a failed GetMessageW ends the loop.
  MsgButton result_ = MsgButton::Cancel;
};

}  // namespace

// Reads CurrentText at the time of the call; the box stores the captions when it is constructed,
// so a later change of the texts does not reach an open box.
std::string ButtonCaption(MsgButton button) {
  using namespace lclstrconsts;
  switch (button) {
    case MsgButton::Ok: return rsmbok.CurrentText;
    case MsgButton::Cancel: return rsmbcancel.CurrentText;
    case MsgButton::Abort: return rsmbabort.CurrentText;
    case MsgButton::Retry: return rsmbretry.CurrentText;
    case MsgButton::Ignore: return rsmbignore.CurrentText;
    case MsgButton::Yes: return rsmbyes.CurrentText;
    case MsgButton::No: return rsmbno.CurrentText;
    case MsgButton::Close: return rsmbclose.CurrentText;
    case MsgButton::Help: return rsmbhelp.CurrentText;
    case MsgButton::All: return rsmball.CurrentText;
    case MsgButton::NoToAll: return rsmbnotoall.CurrentText;
    case MsgButton::YesToAll: return rsmbyestoall.CurrentText;
  }
  return {};
}

std::string KindTitle(MsgKind kind) {
  using namespace lclstrconsts;
  switch (kind) {
    case MsgKind::Information: return rsmtinformation.CurrentText;
    case MsgKind::Confirmation: return rsmtconfirmation.CurrentText;
    case MsgKind::Error: return rsmterror.CurrentText;
    case MsgKind::Warning: return rsmtwarning.CurrentText;
  }
  return {};
}

MsgButton ShowMessageBox(MsgKind kind, const std::string& title, const std::string& text,
                         const std::vector<MsgButton>& buttons, HWND owner) {
  // The main window's handle may be null as well; Run then disables nothing and the box has no
  // owner.
  if (!owner) owner = App().MainWindowHandle();
  MessageBoxWindow box(kind, title.empty() ? KindTitle(kind) : title, text, buttons);
  return box.Run(owner);
}

}  // namespace shell
