// The program's own modal message box (not the system's MessageBox): an
// icon of the kind, a text, and a centred row of buttons with pictures.
// Captions and kind titles are named texts read when the box is shown.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace shell {

enum class MsgKind { Information, Confirmation, Error, Warning };

// The buttons a box can show, and its result. Each button's control id is
// the Windows dialog id of the same meaning (IDOK, IDYES, IDNO, IDABORT,
// IDRETRY, IDIGNORE, IDCANCEL, IDCLOSE, IDHELP; All, NoToAll and YesToAll
// use 101, 102, 103), so a test can press one with BM_CLICK.
enum class MsgButton { Ok, Cancel, Abort, Retry, Ignore, Yes, No, Close, Help, All, NoToAll, YesToAll };

// The window class of the box, for tests that look for an open box.
inline constexpr const wchar_t* kMessageBoxClass = L"ZrMessageBox";

// Shows the box modally over `owner` (nullptr: the application's main
// window, when there is one) and waits until it is closed.
// Default button (focus, Enter): Yes when present, else OK, else the first.
// Cancel button (Esc): Cancel, else No, else OK when present; without any of
// them Esc closes the box like its close box.
// The close box and Alt+F4 give MsgButton::Cancel.
// An empty `title` gives the kind's title (Informação, Confirmação, Erro, Aviso).
MsgButton ShowMessageBox(MsgKind kind, const std::string& title, const std::string& text,
                         const std::vector<MsgButton>& buttons, HWND owner = nullptr);

// The caption in force for a button, e.g. "&Sim" for Yes.
std::string ButtonCaption(MsgButton button);
// The title in force for a kind, e.g. "Confirmação".
std::string KindTitle(MsgKind kind);

}  // namespace shell
