// The main window driven in-process: keys are posted to the focused control
// and pumped as the event loop does; modal boxes are answered from a timer
// that runs inside their own loops.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogs/named_text.h"
#include "catalogs/texts.h"
#include "platform/files.h"
#include "platform/win32/utf16.h"
#include "shell/application.h"
#include "shell/message_box.h"
#include "support/named_texts.h"
#include "support/temp_dir.h"
#include "window/descricao.h"
#include "window/escolher_pasta.h"
#include "window/frm_main.h"

namespace {

// Drives a real TfrmMain on the test's own thread and compares what it shows, opens and saves with
// expected values. Abrir builds the window over a temporary folder, hands it to shell::App() and
// puts recorders in place of the folder picker and the web address opener. Pressionar posts keys
// and Bombear delivers them. An AoAbrir must exist before the call that opens a modal box, because
// that call returns only once the box is answered. SetUp and TearDown reset the application flags
// the tests share.
const std::string kIniPrimeiraVez = "[Geral]\r\nDir=\r\nFiltro=*.*\r\nBackup=1\r\nCaseSensitive=0\r\n";

// Delivers what is pending, as the event loop does.
void Bombear() {
  // Three rounds, each followed by a 10 ms sleep, also deliver messages that arrive slightly late;
  // a single drain would stop at the first moment the queue is empty.
  MSG msg;
  for (int rodada = 0; rodada < 3; ++rodada) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // GA_ROOT climbs from the control to its top-level window, which gets the first chance to
      // consume the key. Thread messages, such as ticks of a timer without a window, have a null
      // hwnd and go straight to DispatchMessageW, which calls the timer procedure.
      shell::BaseWindow* alvo =
          msg.hwnd ? shell::BaseWindow::FromHandle(GetAncestor(msg.hwnd, GA_ROOT)) : nullptr;
      if (alvo && alvo->PreTranslateMessage(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

// Within one process GetWindowTextW sends WM_GETTEXT, so this reads the contents of edit controls
// as well as captions. Text beyond 1023 characters is cut, and the zeroed buffer gives an empty
// string if the call fails.
std::string Texto(HWND janela) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(janela, buffer, 1024);
  return plat::Narrow(buffer);
}

std::string Classe(HWND janela) {
  wchar_t buffer[64] = {};
  GetClassNameW(janela, buffer, 64);
  return plat::Narrow(buffer);
}

// Holds modifier keys down in this thread's key state while alive.
class Teclas {
 public:
  // The whole table is saved before it is changed, so the destructor can put back exactly what was
  // there. 0x80 is the high bit, which GetKeyState reports as "down". Posted key messages do not
  // update this table, so modifiers have to be set here.
  explicit Teclas(std::initializer_list<int> teclas) {
    GetKeyboardState(anterior_);
    BYTE estado[256];
    GetKeyboardState(estado);
    for (int t : teclas) estado[t] = 0x80;
    SetKeyboardState(estado);
  }
  ~Teclas() { SetKeyboardState(anterior_); }

 private:
  BYTE anterior_[256];
};

// A key press as the keyboard would deliver it to the focused control.
void Pressionar(UINT tecla, bool alt = false) {
  // A failed ASSERT_NE returns from this function only: the failure is recorded, no key is posted
  // and the calling test goes on.
  HWND foco = GetFocus();
  ASSERT_NE(foco, nullptr);
  // Bit 0 is a repeat count of 1 and bit 29 says Alt is held; the release adds bits 30 and 31,
  // "was down" and "going up". Alt+P therefore goes down with 0x20000001 and up with 0xE0000001.
  LPARAM dados = 1 | (alt ? (1 << 29) : 0);
  PostMessageW(foco, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, tecla, dados);
  PostMessageW(foco, alt ? WM_SYSKEYUP : WM_KEYUP, tecla, dados | (1u << 30) | (1u << 31));
  Bombear();
}

// Runs `passos`, one per timer tick, on the first top-level window of this
// thread that `eAlvo` accepts, once it is open. The ticks run inside the
// modal loop of whatever box or dialog is showing.
class AoAbrir {
 public:
  using Passo = std::function<void(HWND)>;
  // One instance at a time: the timer procedure receives no user data and finds its object through
  // the static atual_, which a second instance would overwrite. The timer has no window, so its
  // ticks reach whichever loop is dispatching this thread's messages.
  AoAbrir(std::function<bool(HWND)> eAlvo, std::vector<Passo> passos)
      : eAlvo_(std::move(eAlvo)), passos_(std::move(passos)) {
    atual_ = this;
    timer_ = SetTimer(nullptr, 0, 30, Tick);
  }
  // KillTimer does not remove a WM_TIMER already queued, so a late tick can still arrive; Tick
  // then finds atual_ null and returns.
  ~AoAbrir() {
    KillTimer(nullptr, timer_);
    atual_ = nullptr;
  }
  bool Terminou() const { return proximo_ == passos_.size(); }
  HWND Janela() const { return janela_; }

 private:
  // Returning FALSE ends the enumeration, so the first accepted window wins. Windows not yet
  // visible are passed over and looked at again on the next tick.
  static BOOL CALLBACK Procurar(HWND janela, LPARAM) {
    if (IsWindowVisible(janela) && atual_->eAlvo_(janela)) {
      atual_->janela_ = janela;
      return FALSE;
    }
    return TRUE;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    AoAbrir* self = atual_;
    if (self == nullptr || self->Terminou()) return;
    // A window destroyed between two steps is forgotten and searched for again, so the remaining
    // steps run on the next window that eAlvo_ accepts.
    if (self->janela_ == nullptr || !IsWindow(self->janela_)) {
      self->janela_ = nullptr;
      EnumThreadWindows(GetCurrentThreadId(), Procurar, 0);
      if (self->janela_ == nullptr) return;
    }
    // The index advances before the step is called. If a step itself pumps messages, a nested tick
    // takes the next step instead of repeating this one. Terminou thus becomes true as the last
    // step starts, not when the window closes.
    self->passos_[self->proximo_++](self->janela_);
  }

  static inline AoAbrir* atual_ = nullptr;
  std::function<bool(HWND)> eAlvo_;
  std::vector<Passo> passos_;
  std::size_t proximo_ = 0;
  HWND janela_ = nullptr;
  UINT_PTR timer_ = 0;
};

bool EhCaixa(HWND janela) { return Classe(janela) == plat::Narrow(shell::kMessageBoxClass); }

// The click is posted, not sent, so the tick has returned before the button closes the box.
AoAbrir::Passo Clicar(int id) {
  return [id](HWND caixa) { PostMessageW(GetDlgItem(caixa, id), BM_CLICK, 0, 0); };
}

std::string LerAreaDeTransferencia();

// Reads an open box through its Ctrl+C copy, then answers it with `botao`.
std::vector<AoAbrir::Passo> CopiarEResponder(std::string& titulo, std::string& copia, int botao) {
  // Ctrl has to stay down after the first step returns, because the box's loop handles the posted
  // C only then. std::function needs copyable captures, so both steps share the unique_ptr through
  // a shared_ptr. `titulo` and `copia` are held by reference and must outlive the steps.
  auto ctrl = std::make_shared<std::unique_ptr<Teclas>>();
  return {[&titulo, ctrl](HWND caixa) {
            titulo = Texto(caixa);
            *ctrl = std::make_unique<Teclas>(std::initializer_list<int>{VK_CONTROL});
            PostMessageW(GetFocus() ? GetFocus() : caixa, WM_KEYDOWN, 'C', 1);
          },
          [&copia, ctrl](HWND) {
            // Runs one tick later, which gives the box's loop time to handle the posted key and
            // fill the clipboard. Ctrl is released before the next step clicks the button.
            copia = LerAreaDeTransferencia();
            ctrl->reset();
          },
          Clicar(botao)};
}

std::string LerAreaDeTransferencia() {
  std::string texto;
  // The result is empty when the clipboard cannot be opened or holds no Unicode text. The handle
  // belongs to the clipboard: it is unlocked but not freed, and the text is copied out before
  // CloseClipboard.
  if (!OpenClipboard(nullptr)) return texto;
  if (HANDLE dados = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* largo = static_cast<const wchar_t*>(GlobalLock(dados))) {
      texto = plat::Narrow(largo);
      GlobalUnlock(dados);
    }
  }
  CloseClipboard();
  return texto;
}

// The status line as the user meets it: its text, and whether the pointer
// over it is the hand of the idle link.
std::string TextoStatus(TfrmMain& frm) { return Texto(frm.Controle("pnlStatus")); }

// Sends the window the WM_SETCURSOR it would get with the pointer over the panel, so the real
// mouse need not move. Comparing handles works because LoadCursorW returns the same shared handle
// for a stock cursor.
bool LinkOcioso(TfrmMain& frm) {
  SendMessageW(frm.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(frm.Controle("pnlStatus")),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return GetCursor() == LoadCursorW(nullptr, IDC_HAND);
}

class FrmMainTest : public testing::Test {
 protected:
  // ini_ is only a path at this point; a test that writes no file there gets a first start.
  void SetUp() override {
    ResetNamedTexts();
    shell::App().Terminated = false;
    shell::App().Initialized = false;
    ini_ = pasta_ / "ZReplace.ini";
  }

  // The window is released while the fixture is still alive, since its callbacks capture `this`.
  // Pumping afterwards empties the queue so that leftovers do not reach the next test.
  void TearDown() override {
    shell::App().SetMainWindow(nullptr);
    shell::App().Terminated = false;
    shell::App().Initialized = false;
    Bombear();
  }

  // Makes and shows the window as start-up does; the application owns it.
  TfrmMain& Abrir() {
    // Both callbacks are set before Create, so they are in place from the window's first message.
    // `ref` is taken before the move, which leaves `janela` empty. The returned reference must not
    // be used once Abrir or SetMainWindow is called again.
    auto janela = std::make_unique<TfrmMain>(ini_);
    janela->EscolherPasta = [this](HWND, const std::string& titulo, const std::string& inicial) {
      pedidosPasta_.push_back({titulo, inicial});
      return respostaPasta_;
    };
    janela->AbrirEndereco = [this](const std::string& endereco) {
      enderecos_.push_back(endereco);
      return true;
    };
    janela->Create(TfrmMain::Especificacao());
    TfrmMain& ref = *janela;
    shell::App().SetMainWindow(std::move(janela));
    ShowWindow(ref.Handle(), SW_SHOW);
    SetForegroundWindow(ref.Handle());
    Bombear();
    return ref;
  }

  TempDir pasta_;
  std::string ini_;
  std::vector<std::pair<std::string, std::string>> pedidosPasta_;
  // What the recorded picker answers; empty stands for a cancelled pick.
  std::optional<std::string> respostaPasta_;
  std::vector<std::string> enderecos_;
};

TEST_F(FrmMainTest, WindowFollowsItsDescription) {
  TfrmMain& frm = Abrir();
  HWND janela = frm.Handle();
  EXPECT_EQ(Texto(janela), "Zentavolo Replace");

  RECT cliente{};
  GetClientRect(janela, &cliente);
  EXPECT_EQ(cliente.right, 440);
  EXPECT_EQ(cliente.bottom, 374);

  // Fixed border with minimise and no maximise.
  LONG estilo = GetWindowLongW(janela, GWL_STYLE);
  EXPECT_TRUE(estilo & WS_MINIMIZEBOX);
  EXPECT_FALSE(estilo & WS_MAXIMIZEBOX);
  EXPECT_FALSE(estilo & WS_THICKFRAME);

  // Centred on the screen, not at the stored 499, 182.
  RECT fora{};
  GetWindowRect(janela, &fora);
  // One pixel of tolerance absorbs the halves dropped when odd sums or an odd screen size are
  // divided by two.
  EXPECT_NEAR((fora.left + fora.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((fora.top + fora.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  for (const auto& c : DescricaoControles()) {
    HWND controle = frm.Controle(c.Nome);
    ASSERT_NE(controle, nullptr) << c.Nome;
    RECT r{};
    GetWindowRect(controle, &r);
    // Treats the RECT as two points and turns its screen coordinates into client coordinates of
    // the window, the system the expected rectangle uses.
    MapWindowPoints(nullptr, janela, reinterpret_cast<POINT*>(&r), 2);
    TRetangulo esperado = RetanguloNaJanela(c);
    EXPECT_EQ(r.left, esperado.Left) << c.Nome;
    EXPECT_EQ(r.top, esperado.Top) << c.Nome;
    // Labels and check boxes fit their captions in the font in use.
    if (c.Tipo != TTipoControle::Rotulo && c.Tipo != TTipoControle::Caixa) {
      EXPECT_EQ(r.right - r.left, esperado.Width) << c.Nome;
      EXPECT_EQ(r.bottom - r.top, esperado.Height) << c.Nome;
    }
    // Edits are left out because their text comes from the settings: with no file, edtFiltro shows
    // "*.*".
    if (c.Caption != nullptr && c.Tipo != TTipoControle::Edicao) {
      EXPECT_EQ(Texto(controle), c.Caption) << c.Nome;
    }
  }
}

TEST_F(FrmMainTest, FirstStartWithoutSettingsFileShowsDefaultsAndIdleLink) {
  TfrmMain& frm = Abrir();
  EXPECT_EQ(Texto(frm.Controle("edtDir")), "");
  EXPECT_EQ(Texto(frm.Controle("edtFiltro")), "*.*");
  EXPECT_EQ(Texto(frm.Controle("edtLocalizar")), "");
  EXPECT_EQ(Texto(frm.Controle("edtSubstituir")), "");
  EXPECT_TRUE(frm.BackupMarcado());
  EXPECT_FALSE(frm.CaseSensitiveMarcado());
  EXPECT_EQ(GetFocus(), frm.Controle("edtDir"));

  EXPECT_TRUE(LinkOcioso(frm));
  EXPECT_EQ(TextoStatus(frm), "www.zentavolo.com.br");
  EXPECT_FALSE(pasta_.Exists("ZReplace.ini")) << "nothing is written before closing";
}

TEST_F(FrmMainTest, LoadsTheRememberedInputsButNeverTheSearchTexts) {
  // The four remembered values all differ from the first-start defaults, so a load that did
  // nothing would fail here.
  pasta_.Write("ZReplace.ini",
               "[Geral]\r\nDir=C:\\Dados\r\nFiltro=*.txt\r\nBackup=0\r\nCaseSensitive=1\r\n"
               "Localizar=x\r\nSubstituir=y\r\n");
  TfrmMain& frm = Abrir();
  EXPECT_EQ(frm.TextoDir(), "C:\\Dados");
  EXPECT_EQ(frm.TextoFiltro(), "*.txt");
  EXPECT_FALSE(frm.BackupMarcado());
  EXPECT_TRUE(frm.CaseSensitiveMarcado());
  EXPECT_EQ(Texto(frm.Controle("edtLocalizar")), "");
  EXPECT_EQ(Texto(frm.Controle("edtSubstituir")), "");
}

TEST_F(FrmMainTest, TabWalksTheFocusOrderBothWaysAndSkipsTheStatusLine) {
  TfrmMain& frm = Abrir();
  std::vector<std::string> ordem = OrdemDeFoco();
  ASSERT_EQ(GetFocus(), frm.Controle(ordem.front()));
  for (std::size_t i = 1; i <= ordem.size(); ++i) {
    Pressionar(VK_TAB);
    // The modulo closes the circle: after as many Tabs as there are controls the index is 0, the
    // first control again.
    EXPECT_EQ(GetFocus(), frm.Controle(ordem[i % ordem.size()])) << "after Tab " << i;
  }
  // Shift stays down until the test ends. Focus is back on the first control, so the first
  // Shift+Tab must land on the last one.
  Teclas shift{VK_SHIFT};
  // The test reads i before the decrement, so the body sees size-1 down to 0 and the unsigned
  // index never wraps inside it.
  for (std::size_t i = ordem.size(); i-- > 0;) {
    Pressionar(VK_TAB);
    EXPECT_EQ(GetFocus(), frm.Controle(ordem[i])) << "after Shift+Tab to " << ordem[i];
  }
}

TEST_F(FrmMainTest, EnterAndEscDoNothing) {
  TfrmMain& frm = Abrir();
  SetWindowTextW(frm.Controle("edtLocalizar"), L"abc");
  // btnFechar is the telling case: if Enter pressed the focused button, the window would close and
  // the settings file would appear.
  for (const char* nome : {"edtDir", "edtLocalizar", "btnFechar", "chkBackup"}) {
    SetFocus(frm.Controle(nome));
    Pressionar(VK_RETURN);
    Pressionar(VK_ESCAPE);
    EXPECT_TRUE(IsWindowVisible(frm.Handle())) << nome;
    EXPECT_EQ(GetFocus(), frm.Controle(nome)) << nome;
  }
  EXPECT_FALSE(shell::App().Terminated);
  EXPECT_FALSE(pasta_.Exists("ZReplace.ini"));
  EXPECT_EQ(Texto(frm.Controle("edtLocalizar")), "abc");
  EXPECT_TRUE(frm.BackupMarcado());
}

TEST_F(FrmMainTest, AltPOpensTheFolderPickerFromAnyControlNeverTheRun) {
  TfrmMain& frm = Abrir();
  frm.DefinirTextoDir("C:\\digitado");
  respostaPasta_ = "C:\\";
  for (const char* nome : {"edtDir", "btnProcurar", "btnProcessar", "btnSobre"}) {
    SetFocus(frm.Controle(nome));
    Pressionar('P', true);
  }
  // One request for each of the four controls. This is an ASSERT because the lines below index the
  // vector.
  ASSERT_EQ(pedidosPasta_.size(), 4u);
  EXPECT_EQ(pedidosPasta_[0], (std::pair<std::string, std::string>{"Diretório", "C:\\digitado"}));
  // Each later pick starts where the previous one put edtDir; a drive keeps its backslash.
  EXPECT_EQ(pedidosPasta_[1].second, "C:\\");
  EXPECT_EQ(frm.TextoDir(), "C:\\");
  // The run would have asked for a search text: no box was opened, the status is idle.
  EXPECT_TRUE(LinkOcioso(frm));
}

TEST_F(FrmMainTest, CancellingThePickerKeepsWhatWasTyped) {
  TfrmMain& frm = Abrir();
  frm.DefinirTextoDir("não existe");
  respostaPasta_ = std::nullopt;
  // SendMessageW returns after the click handler has finished, so the results can be checked
  // without pumping.
  SendMessageW(frm.Controle("btnProcurar"), BM_CLICK, 0, 0);
  ASSERT_EQ(pedidosPasta_.size(), 1u);
  EXPECT_EQ(frm.TextoDir(), "não existe");
}

TEST_F(FrmMainTest, RealFolderPickerOpensTitledAndCancels) {
  TfrmMain& frm = Abrir();
  frm.EscolherPasta = ::EscolherPasta;
  frm.DefinirTextoDir(pasta_.path());
  std::string titulo;
  // "#32770" is the window class of standard dialogs. The step only posts the cancel, and the
  // picker must be armed before the click below, which stays inside the dialog's loop until then.
  AoAbrir picker([](HWND janela) { return Classe(janela) == "#32770"; }, {[&](HWND janela) {
                   titulo = Texto(janela);
                   PostMessageW(janela, WM_COMMAND, IDCANCEL, 0);
                 }});
  SendMessageW(frm.Controle("btnProcurar"), BM_CLICK, 0, 0);
  EXPECT_TRUE(picker.Terminou());
  EXPECT_EQ(titulo, "Diretório");
  EXPECT_EQ(frm.TextoDir(), pasta_.path());
}

TEST_F(FrmMainTest, StatusLineClickOpensTheWebAddressAnywhereOnThePanel) {
  TfrmMain& frm = Abrir();
  HWND painel = frm.Controle("pnlStatus");
  for (LPARAM ponto : {MAKELPARAM(220, 10), MAKELPARAM(0, 0), MAKELPARAM(439, 19)}) {
    SendMessageW(painel, WM_LBUTTONDOWN, MK_LBUTTON, ponto);
    SendMessageW(painel, WM_LBUTTONUP, 0, ponto);
  }
  Bombear();
  // Each press and release pair must open the address exactly once, hence three equal entries.
  EXPECT_EQ(enderecos_, std::vector<std::string>(3, "http://www.zentavolo.com.br"));
  // The hand over the idle link.
  SendMessageW(frm.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(painel),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

// Counts the panel's pixels of one colour, as painted on screen.
int PixelsDaCor(HWND painel, COLORREF cor) {
  // GetPixel reads what is already on the screen, so the panel must be visible and painted before
  // the call. A pixel that cannot be read gives CLR_INVALID, which equals no RGB value.
  HDC dc = GetDC(painel);
  RECT r{};
  GetClientRect(painel, &r);
  int n = 0;
  for (int y = 0; y < r.bottom; ++y) {
    for (int x = 0; x < r.right; ++x) n += GetPixel(dc, x, y) == cor;
  }
  ReleaseDC(painel, dc);
  return n;
}

struct Arquivo {
  std::string nome;
  std::string antes;
  std::string depois;
};

class RunTest : public FrmMainTest {
 protected:
  // Call it after Abrir and before any field a test wants different, since it overwrites them all.
  // An empty `substituir` makes the run ask for confirmation, so an AoAbrir must be waiting or the
  // click will not return.
  void Preencher(TfrmMain& frm, const std::string& localizar, const std::string& substituir) {
    frm.DefinirTextoDir(pasta_.path());
    frm.DefinirTextoFiltro("*.txt");
    SetWindowTextW(frm.Controle("edtLocalizar"), plat::Widen(localizar).c_str());
    SetWindowTextW(frm.Controle("edtSubstituir"), plat::Widen(substituir).c_str());
    frm.MarcarBackup(false);
  }

  // What the status line did during a run: each caption set, and each paint.
  void Observar(HWND painel) {
    eventos_.clear();
    // The observer returns false for every message and leaves the result untouched: it records and
    // does not answer in the panel's place.
    shell::SubclassControl(painel, [this](HWND c, UINT msg, WPARAM, LPARAM lparam, LRESULT&) {
      // The pointer in lparam is valid only while the message is handled, so the caption is copied
      // at once.
      if (msg == WM_SETTEXT) eventos_.push_back(plat::Narrow(reinterpret_cast<const wchar_t*>(lparam)));
      // GetUpdateRect is zero when nothing needs redrawing, which keeps empty paints out of the
      // list. FALSE asks it not to erase the background.
      if (msg == WM_PAINT && GetUpdateRect(c, nullptr, FALSE)) {
        // The cursor the panel would show at that moment.
        SendMessageW(GetParent(c), WM_SETCURSOR, reinterpret_cast<WPARAM>(c),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        eventos_.push_back(GetCursor() == LoadCursorW(nullptr, IDC_HAND) ? "<paint, hand>"
                                                                         : "<paint, arrow>");
      }
      return false;
    });
  }

  std::vector<std::string> eventos_;
};

TEST_F(RunTest, RunThroughTheButtonShowsEachFileThenTheIdleLink) {
  // The lone LF and the unterminated last line both come out ending in CR LF. b.dat contains the
  // search text too, but the "*.txt" filter leaves it alone.
  pasta_.Write("a.txt", "um foo\ndois");
  pasta_.Write("b.dat", "foo");
  TfrmMain& frm = Abrir();
  Preencher(frm, "foo", "bar");
  Observar(frm.Controle("pnlStatus"));
  SendMessageW(frm.Controle("btnProcessar"), BM_CLICK, 0, 0);

  EXPECT_EQ(pasta_.Read("a.txt"), "um bar\r\ndois\r\n");
  EXPECT_EQ(pasta_.Read("b.dat"), "foo");
  // Each caption is on screen before the run goes on: painted at once, not
  // through the blocked event loop.
  std::vector<std::string> esperado = {"Processando: " + (pasta_ / "a.txt"), "<paint, arrow>",
                                       "www.zentavolo.com.br", "<paint, hand>"};
  EXPECT_EQ(eventos_, esperado);
  EXPECT_TRUE(LinkOcioso(frm));
}

TEST_F(RunTest, EmptyReplacementAsksAndOnlySimRewrites) {
  struct Caso {
    int botao;
    std::string esperado;
  };
  // With No the file keeps even its lone LF. With Yes both "foo" vanish, only the space between
  // them stays, and the LF becomes CR LF, giving " \r\n".
  const Caso casos[] = {{IDNO, "foo foo\n"}, {IDYES, " \r\n"}};
  for (const auto& caso : casos) {
    pasta_.Write("a.txt", "foo foo\n");
    TfrmMain& frm = Abrir();
    Preencher(frm, "foo", "");
    lclstrconsts::rsmtconfirmation.CurrentText = "Confirmação";
    std::string titulo;
    AoAbrir resposta(EhCaixa, {[&](HWND caixa) { titulo = Texto(caixa); }, Clicar(caso.botao)});
    SendMessageW(frm.Controle("btnProcessar"), BM_CLICK, 0, 0);
    EXPECT_TRUE(resposta.Terminou());
    EXPECT_EQ(titulo, "Confirmação");
    EXPECT_EQ(pasta_.Read("a.txt"), caso.esperado) << caso.botao;
    EXPECT_TRUE(LinkOcioso(frm));
  }
}

TEST_F(RunTest, FailedRunIsReportedAndLeavesTheWindowIdleAndUsable) {
  shell::App().Initialized = true;  // the error report shows only then
  TfrmMain& frm = Abrir();
  Preencher(frm, "foo", "bar");
  // Must follow Preencher, which sets the folder to one that exists.
  frm.DefinirTextoDir(pasta_ / "nao-existe");
  std::string titulo, relatorio;
  AoAbrir resposta(EhCaixa, CopiarEResponder(titulo, relatorio, IDOK));
  SendMessageW(frm.Controle("btnProcessar"), BM_CLICK, 0, 0);
  EXPECT_TRUE(resposta.Terminou());
  EXPECT_NE(relatorio.find("Diretório não existe: " + (pasta_ / "nao-existe") + ".\r\n"), std::string::npos)
      << relatorio;
  EXPECT_TRUE(LinkOcioso(frm));
  EXPECT_EQ(TextoStatus(frm), "www.zentavolo.com.br");
  EXPECT_EQ(frm.TextoDir(), pasta_ / "nao-existe");
  EXPECT_EQ(Texto(frm.Controle("edtLocalizar")), "foo");
  EXPECT_TRUE(IsWindowEnabled(frm.Handle()));
  EXPECT_FALSE(shell::App().Terminated);
}

TEST_F(FrmMainTest, StatusLinePaintsTheLinkInPureBlue) {
  TfrmMain& frm = Abrir();
  // Sends any pending WM_PAINT now, so the pixels are on screen before they are counted.
  UpdateWindow(frm.Handle());
  // Smoothed glyph edges may blend into other shades, so one pixel of the exact colour is enough.
  EXPECT_GT(PixelsDaCor(frm.Controle("pnlStatus"), RGB(0, 0, 255)), 0);
}

TEST_F(FrmMainTest, AboutBoxShowsTheAboutTextAndCopiesIt) {
  TfrmMain& frm = Abrir();
  lclstrconsts::rsmtinformation.CurrentText = "Informação";
  std::string titulo, copia;
  AoAbrir resposta(EhCaixa, CopiarEResponder(titulo, copia, IDOK));
  Pressionar('S', true);
  EXPECT_TRUE(resposta.Terminou());
  EXPECT_EQ(titulo, "Informação");
  // The About text's lines, CR-separated, come out one per line.
  std::string linhas;
  // "a\rb" becomes "a\r\nb"; every other character is kept as it is.
  for (char c : umain::ssobre.CurrentText) linhas += c == '\r' ? std::string("\r\n") : std::string(1, c);
  // The copy is the title in brackets, an empty line, the text, two empty lines and the button.
  EXPECT_EQ(copia, "[Informação]\r\n\r\n" + linhas + "\r\n\r\n\r\n[OK]");
  // Six CRs separate seven lines.
  EXPECT_EQ(std::count(umain::ssobre.CurrentText.begin(), umain::ssobre.CurrentText.end(), '\r'), 6);
  EXPECT_TRUE(IsWindowEnabled(frm.Handle()));
}

// Every way of closing runs the save before the program ends.
TEST_F(FrmMainTest, EveryWayOfClosingWritesTheSettingsFile) {
  struct Caso {
    const char* como;
    std::function<void(TfrmMain&)> fechar;
  };
  const Caso casos[] = {
      {"btnFechar", [](TfrmMain& f) { SendMessageW(f.Controle("btnFechar"), BM_CLICK, 0, 0); }},
      {"Alt+F", [](TfrmMain&) { Pressionar('F', true); }},
      {"close box", [](TfrmMain& f) { PostMessageW(f.Handle(), WM_CLOSE, 0, 0); }},
      {"system menu", [](TfrmMain& f) { PostMessageW(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4", [](TfrmMain&) { Pressionar(VK_F4, true); }},
  };
  for (const auto& caso : casos) {
    // Removing the file and clearing Terminated keeps a round from passing on what the previous
    // one left behind.
    plat::RemoveFile(ini_);
    shell::App().Terminated = false;
    TfrmMain& frm = Abrir();
    caso.fechar(frm);
    Bombear();
    EXPECT_TRUE(shell::App().Terminated) << caso.como;
    // No field was touched and no file was there to load, so the defaults are what gets written.
    EXPECT_EQ(pasta_.Read("ZReplace.ini"), kIniPrimeiraVez) << caso.como;
  }
}

TEST_F(FrmMainTest, FailedSaveIsReportedAndKeepsTheWindowOpen) {
  shell::App().Initialized = true;
  // A folder where the settings file should be: loading counts it as absent,
  // writing it fails.
  pasta_.MakeFolder("ZReplace.ini");
  TfrmMain& frm = Abrir();
  frm.DefinirTextoDir("C:\\x");
  AoAbrir resposta(EhCaixa, {Clicar(IDOK)});
  SendMessageW(frm.Controle("btnFechar"), BM_CLICK, 0, 0);
  Bombear();
  EXPECT_TRUE(resposta.Terminou());
  EXPECT_FALSE(shell::App().Terminated);
  EXPECT_TRUE(IsWindowVisible(frm.Handle()));

  // Once the file can be written, closing again saves and ends.
  RemoveDirectoryW(plat::Widen(ini_).c_str());
  // This is the same window, not a new one: the folder typed before the failed save must still be
  // there and reach the file.
  PostMessageW(frm.Handle(), WM_CLOSE, 0, 0);
  Bombear();
  EXPECT_TRUE(shell::App().Terminated);
  EXPECT_EQ(pasta_.Read("ZReplace.ini"),
            "[Geral]\r\nDir=C:\\x\r\nFiltro=*.*\r\nBackup=1\r\nCaseSensitive=0\r\n");
}

}  // namespace
