// The message box driven in-process: a thread timer acts on the open box
// from inside its modal loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "catalogs/named_text.h"
#include "catalogs/texts.h"
#include "platform/win32/utf16.h"
#include "shell/message_box.h"
#include "support/named_texts.h"

namespace {

using shell::MsgButton;
using shell::MsgKind;

// Runs `step(box, tick)` every 30 ms while a box is open, until it returns false.
std::function<bool(HWND, int)> g_step;
int g_tick = 0;

// The timer belongs to the thread and to no window, so the box's own modal loop dispatches it and
// the step runs on the box's thread. A tick that finds no box returns before counting, so tick 0
// is the first one with a box open.
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowW(shell::kMessageBoxClass, nullptr);
  if (!box) return;
  if (!g_step(box, g_tick++)) KillTimer(nullptr, id);
}

// Blocks until the box closes, so steps may capture the caller's locals by reference. The step
// must make the box close in the end, or the call does not return.
MsgButton Show(MsgKind kind, const std::vector<MsgButton>& buttons, std::function<bool(HWND, int)> step,
               const std::string& text = "Texto") {
  g_step = std::move(step);
  g_tick = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 30, OnTimer);
  const MsgButton result = shell::ShowMessageBox(kind, "", text, buttons);
  // Covers a box that closed while its step still asked for ticks; when the timer has ended
  // itself, this second kill finds nothing to do.
  KillTimer(nullptr, timer);
  return result;
}

// Posted and not sent, so that the key passes through the box's message loop as typed input does.
// GetFocus sees the box's focus because the step runs on the same thread.
void Key(HWND box, WPARAM key) {
  HWND focus = GetFocus();
  PostMessageW(focus ? focus : box, WM_KEYDOWN, key, 0);
}

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    lclstrconsts::rsmbyes.CurrentText = "&Sim";
    lclstrconsts::rsmbno.CurrentText = "&N\xC3\xA3o";
    lclstrconsts::rsmtconfirmation.CurrentText = "Confirma\xC3\xA7\xC3\xA3o";
    lclstrconsts::rsmbabort.CurrentText = "Abortar";
  }
  // The texts are global, so the captions set for these tests must not reach the next one.
  void TearDown() override { ResetNamedTexts(); }
};

// Closing differs from Esc: with Yes and No, Esc answers No while the close box answers Cancel,
// though no Cancel button exists.
TEST_F(MessageBoxTest, KeysAndCloseBoxGiveTheDefaultCancelAndCloseResults) {
  const std::vector<MsgButton> yes_no{MsgButton::Yes, MsgButton::No};
  const std::vector<MsgButton> ok{MsgButton::Ok};
  const std::vector<MsgButton> ok_abort{MsgButton::Ok, MsgButton::Abort};
  auto press = [](WPARAM key) {
    return [key](HWND box, int) {
      Key(box, key);
      return false;
    };
  };
  auto close = [](HWND box, int) {
    PostMessageW(box, WM_CLOSE, 0, 0);
    return false;
  };
  auto alt_f4 = [](HWND box, int) {
    PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    return false;
  };
  // Needs two ticks: tick 0 posts Tab and returns true to keep the timer, tick 1 posts Enter and
  // returns false. Focus has moved from Yes to No by then, hence the expected No.
  auto tab_enter = [](HWND box, int tick) {
    Key(box, tick == 0 ? VK_TAB : VK_RETURN);
    return tick == 0;
  };
  auto access_key = [](WCHAR c) {
    return [c](HWND box, int) {
      PostMessageW(GetFocus() ? GetFocus() : box, WM_CHAR, c, 0);
      return false;
    };
  };
  auto click = [](int id) {
    return [id](HWND box, int) {
      SendMessageW(GetDlgItem(box, id), BM_CLICK, 0, 0);
      return false;
    };
  };
  struct Case {
    const char* what;
    std::vector<MsgButton> buttons;
    std::function<bool(HWND, int)> step;
    MsgButton expected;
  } cases[] = {
      {"question Enter", yes_no, press(VK_RETURN), MsgButton::Yes},
      {"question Esc", yes_no, press(VK_ESCAPE), MsgButton::No},
      {"question close box", yes_no, close, MsgButton::Cancel},
      {"question Alt+F4", yes_no, alt_f4, MsgButton::Cancel},
      {"question Tab then Enter", yes_no, tab_enter, MsgButton::No},
      {"question access key", yes_no, access_key(L'n'), MsgButton::No},
      {"question click", yes_no, click(IDNO), MsgButton::No},
      {"about Enter", ok, press(VK_RETURN), MsgButton::Ok},
      {"about Esc", ok, press(VK_ESCAPE), MsgButton::Ok},
      {"about close box", ok, close, MsgButton::Cancel},
      {"report Enter", ok_abort, press(VK_RETURN), MsgButton::Ok},
      {"report Esc", ok_abort, press(VK_ESCAPE), MsgButton::Ok},
      {"report close box", ok_abort, close, MsgButton::Cancel},
      {"report Abort", ok_abort, click(IDABORT), MsgButton::Abort},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(MsgKind::Confirmation, c.buttons, c.step), c.expected) << c.what;
  }
}

// The captions are read inside the step because the windows no longer exist once Show returns.
TEST_F(MessageBoxTest, OpensWithTheDefaultButtonFocusedAndCaptionsInForce) {
  std::wstring title, focused, yes;
  Show(MsgKind::Confirmation, {MsgButton::Yes, MsgButton::No}, [&](HWND box, int) {
    wchar_t buffer[128];
    GetWindowTextW(box, buffer, 128);
    title = buffer;
    GetWindowTextW(GetFocus(), buffer, 128);
    focused = buffer;
    GetWindowTextW(GetDlgItem(box, IDYES), buffer, 128);
    yes = buffer;
    PostMessageW(box, WM_CLOSE, 0, 0);
    return false;
  });
  EXPECT_EQ(title, L"Confirma\u00e7\u00e3o");
  EXPECT_EQ(focused, L"&Sim");
  EXPECT_EQ(yes, L"&Sim");
}

TEST_F(MessageBoxTest, LayoutIconTextAndCentredButtonRow) {
  RECT box_rect{}, client{}, yes{}, no{};
  Show(
      MsgKind::Confirmation, {MsgButton::Yes, MsgButton::No},
      [&](HWND box, int) {
        GetWindowRect(box, &box_rect);
        GetClientRect(box, &client);
        GetWindowRect(GetDlgItem(box, IDYES), &yes);
        GetWindowRect(GetDlgItem(box, IDNO), &no);
        // The two points are the corners of the RECT, taken from screen to client coordinates so
        // that they compare with the client rectangle.
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&yes), 2);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&no), 2);
        PostMessageW(box, WM_CLOSE, 0, 0);
        return false;
      },
      std::string(400, 'x') + " " + std::string(400, 'y'));
  EXPECT_EQ(no.left - yes.right, 10);
  EXPECT_EQ(yes.top, no.top);
  EXPECT_NEAR(yes.left - client.left, client.right - no.right, 1);  // centred
  EXPECT_EQ(client.bottom - yes.bottom, 10);
  // Wrapped at half the screen: icon, margins and at most half the width.
  EXPECT_LE(client.right, GetSystemMetrics(SM_CXSCREEN) / 2 + 62);
  EXPECT_GT(yes.top, 10 + 2 * 10);  // two wrapped lines above the buttons
  const int screen_middle = GetSystemMetrics(SM_CXSCREEN) / 2;
  EXPECT_NEAR((box_rect.left + box_rect.right) / 2, screen_middle, 1);
}

TEST_F(MessageBoxTest, CtrlCAndCtrlInsertCopyTheBoxAsText) {
  for (WPARAM key : {WPARAM{'C'}, WPARAM{VK_INSERT}}) {
    // Emptied first, so the text copied by Ctrl+C cannot pass for the result of Ctrl+Insert.
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    Show(
        MsgKind::Confirmation, {MsgButton::Yes, MsgButton::No},
        [key](HWND box, int tick) {
          BYTE keys[256] = {};
          GetKeyboardState(keys);
          // A posted key does not change the thread's key state, so Ctrl is marked down by hand
          // (0x80 is the down bit). It stays down until the next tick, which gives the loop time
          // to handle the key, and is then released so that later tests do not see it held.
          if (tick == 0) {
            keys[VK_CONTROL] = 0x80;
            SetKeyboardState(keys);
            Key(box, key);
            return true;
          }
          keys[VK_CONTROL] = 0;
          SetKeyboardState(keys);
          PostMessageW(box, WM_CLOSE, 0, 0);
          return false;
        },
        "O texto de substitui\xC3\xA7\xC3\xA3o est\xC3\xA1 vazio. Continuar?");
    std::wstring copied;
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The clipboard owns this memory: the text is copied out before the unlock and the handle is
    // not freed.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      copied = static_cast<const wchar_t*>(GlobalLock(data));
      GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(plat::Narrow(copied),
              "[Confirma\xC3\xA7\xC3\xA3o]\r\n\r\nO texto de substitui\xC3\xA7\xC3\xA3o est\xC3\xA1 vazio. "
              "Continuar?\r\n\r\n\r\n[Sim] [N\xC3\xA3o]")
        << key;
  }
}

TEST_F(MessageBoxTest, OwnerTakesNoInputWhileTheBoxIsOpen) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"dono", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
  bool enabled_while_open = true;
  // Show takes no owner, so the step and the timer are set up here; g_tick keeps its old value,
  // which this step ignores.
  g_step = [&](HWND box, int) {
    enabled_while_open = IsWindowEnabled(owner);
    PostMessageW(box, WM_CLOSE, 0, 0);
    return false;
  };
  const UINT_PTR timer = SetTimer(nullptr, 0, 30, OnTimer);
  shell::ShowMessageBox(MsgKind::Information, "", "x", {MsgButton::Ok}, owner);
  KillTimer(nullptr, timer);
  EXPECT_FALSE(enabled_while_open);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

}  // namespace
