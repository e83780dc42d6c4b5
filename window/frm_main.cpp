/*
 * Runs the main window: it builds the controls from the description table, handles keyboard and
 * painting, and starts the replace run. WM_CREATE creates the controls, after which FormCreate can
 * load the settings into them and FormClose can save them. Clicks and accelerators both arrive in
 * OnCommand, which picks the handler by control name. A run executes on the window's own thread
 * and reports through ExibirStatus, which therefore paints at once. Handles in controles_ keep the
 * order of the description, so one index serves for table row, handle and control id.
 */
#include "window/frm_main.h"

#include <commctrl.h>

#include <algorithm>

#include "catalogs/texts.h"
#include "engine/execucao/processar.h"
#include "platform/win32/utf16.h"
#include "settings/arquivo_ini.h"
#include "shell/debug_log.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "window/abrir_endereco.h"
#include "window/descricao.h"
#include "window/escolher_pasta.h"

TfrmMain* frmMain = nullptr;

namespace {

// A control's id is this plus its row in the description: btnProcurar is row 4, so its id is 104.
// OnCommand subtracts it again.
constexpr int kPrimeiroId = 100;
// The folder picker's title is the one caption that lives in the code.
constexpr const char* kTituloPicker = "Diretório";
// The status line's frame: a 1-pixel lowered bevel, then a 3-pixel border.
constexpr int kBisel = 1;
constexpr int kBorda = 3;
constexpr COLORREF kAzulLink = RGB(0, 0, 255);

// Used both to compute the outer size and to create the window; the two must agree or the client
// area would not match the description. Without WS_THICKFRAME the user cannot resize the fixed
// layout.
DWORD Estilo() { return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; }

// The window reports nothing of each file; what the user would otherwise
// never learn (a folder it could not list, a link it would not follow)
// goes to the diagnostic log.
class TObservadorJanela final : public TObservadorExecucao {
 public:
  explicit TObservadorJanela(const TExibirStatus& exibirStatus) : exibirStatus_(exibirStatus) {}
  // The window is not answered while the run waits: it says why, and keeps
  // its face.
  void PastaOcupada(const std::string& pasta) override {
    exibirStatus_(Formatar(umain::saguardandopasta, {pasta}));
  }
  // The filter picks out paint messages and leaves posted clicks and keys in the queue, so no
  // button handler starts in the middle of a run. The loop ends once painting has validated the
  // windows.
  void Aguardando() override {
    MSG mensagem;
    while (PeekMessageW(&mensagem, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&mensagem);
  }
  void Iniciado(const std::string&, std::size_t, std::size_t) override {}
  void Reescrito(const std::string&, const std::string&) override {}
  void Binario(const std::string&) override {}
  void Ignorado(const std::string& caminho, TMotivoIgnorado motivo) override {
    if (motivo == TMotivoIgnorado::LinkNaoConfiavel)
      shell::DebugLog("skipped " + caminho + ": a link made by another user, not followed");
  }
  void Contado(const std::string&, std::size_t, const std::string&) override {}
  void PastaNaoListada(const std::string&, const std::string& causa) override { shell::DebugLog(causa); }

 private:
  // Held by reference, so the function must outlive the observer, as the local in
  // btnProcessarClick does.
  const TExibirStatus& exibirStatus_;
};

// The row found is also the position in controles_; -1 for an unknown name.
int IndiceDe(const std::string& nome) {
  auto controles = DescricaoControles();
  for (std::size_t i = 0; i < controles.size(); ++i) {
    if (nome == controles[i].Nome) return static_cast<int>(i);
  }
  return -1;
}

std::string TextoDe(HWND controle) {
  int tamanho = GetWindowTextLengthW(controle);
  if (tamanho <= 0) return {};
  // The length excludes the terminator, hence the extra character. It may also be larger than the
  // real text, so the string is cut afterwards to the count actually copied.
  std::wstring texto(static_cast<std::size_t>(tamanho) + 1, L'\0');
  int lidos = GetWindowTextW(controle, texto.data(), tamanho + 1);
  texto.resize(static_cast<std::size_t>(std::max(lidos, 0)));
  return plat::Narrow(texto);
}

void DefinirTexto(HWND controle, const std::string& texto) {
  SetWindowTextW(controle, plat::Widen(texto).c_str());
}

bool Marcado(HWND caixa) { return SendMessageW(caixa, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Marcar(HWND caixa, bool marcado) {
  SendMessageW(caixa, BM_SETCHECK, marcado ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The high bit means the key is down. GetKeyState answers for the moment of the message being
// handled, not for the present instant.
bool Tecla(int tecla) { return (GetKeyState(tecla) & 0x8000) != 0; }

}  // namespace

// The `::` is needed because the members of the same name hide the free functions. The font is
// made here so that it exists when WM_CREATE builds the controls.
TfrmMain::TfrmMain(std::string caminhoIni)
    : AbrirEndereco(::AbrirEndereco), EscolherPasta(::EscolherPasta), caminhoIni_(std::move(caminhoIni)) {
  frmMain = this;
  const auto& janela = DescricaoJanela();
  fonte_ = CreateFontW(janela.AlturaFonte, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       plat::Widen(janela.Fonte).c_str());
}

TfrmMain::~TfrmMain() {
  // Runs while the members still exist, so messages sent during DestroyWindow can still use
  // controles_ and fonte_.
  if (frmMain == this) frmMain = nullptr;
  // The controls go before the font they draw with.
  if (Handle() != nullptr && IsWindow(Handle())) DestroyWindow(Handle());
  if (fonte_ != nullptr) DeleteObject(fonte_);
}

shell::WindowSpec TfrmMain::Especificacao() {
  const auto& janela = DescricaoJanela();
  RECT r{0, 0, janela.ClientWidth, janela.ClientHeight};
  // Grows the client rectangle by the frame and caption. Its left and top become negative, so the
  // outer size is the difference of the edges, not right and bottom alone.
  AdjustWindowRectEx(&r, Estilo(), FALSE, 0);
  shell::WindowSpec spec;
  spec.class_name = L"TfrmMain";
  spec.caption = janela.Caption;
  spec.style = Estilo();
  spec.width = r.right - r.left;
  spec.height = r.bottom - r.top;
  // The stored position gives way to the centre of the screen.
  spec.x = (GetSystemMetrics(SM_CXSCREEN) - spec.width) / 2;
  spec.y = (GetSystemMetrics(SM_CYSCREEN) - spec.height) / 2;
  // Window classes take a system colour as its index plus one, which keeps index 0 distinct from a
  // null brush.
  spec.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  return spec;
}

HWND TfrmMain::Controle(const std::string& nome) const {
  int i = IndiceDe(nome);
  // Before and during CriarControles the list is shorter than the table; a control not made yet
  // gives nullptr.
  if (i < 0 || static_cast<std::size_t>(i) >= controles_.size()) return nullptr;
  return controles_[static_cast<std::size_t>(i)];
}

void TfrmMain::CriarControles() {
  HDC dc = GetDC(Handle());
  // Text is measured with the font selected in the device context; without this the widths would
  // be those of the default font.
  HGDIOBJ anterior = SelectObject(dc, fonte_);
  auto medir = [dc](const char* texto) {
    SIZE tamanho{};
    std::wstring largo = plat::Widen(texto);
    GetTextExtentPoint32W(dc, largo.c_str(), static_cast<int>(largo.size()), &tamanho);
    return tamanho.cx;
  };

  const int caixaMarcacao = GetSystemMetrics(SM_CXMENUCHECK);
  std::vector<HWND> grupos;
  for (const auto& c : DescricaoControles()) {
    // Positions are relative to the window, because a group box is a sibling of the controls drawn
    // inside it, not their parent.
    TRetangulo r = RetanguloNaJanela(c);
    shell::ControlRow linha{WC_BUTTONW,
                            c.Caption ? c.Caption : "",
                            WS_CLIPSIBLINGS,
                            0,
                            r.Left,
                            r.Top,
                            r.Width,
                            r.Height,
                            kPrimeiroId + static_cast<int>(controles_.size())};
    switch (c.Tipo) {
      case TTipoControle::GrupoBox: linha.style |= BS_GROUPBOX; break;
      case TTipoControle::Rotulo:
        // Labels fit their captions; with a wider substitute font they grow.
        linha.class_name = WC_STATICW;
        linha.style |= SS_LEFT | SS_NOPREFIX;
        linha.width = std::max(linha.width, static_cast<int>(medir(c.Caption)));
        break;
      case TTipoControle::Edicao:
        linha.class_name = WC_EDITW;
        linha.style |= ES_AUTOHSCROLL | WS_TABSTOP;
        linha.ex_style = WS_EX_CLIENTEDGE;
        break;
      case TTipoControle::Botao: linha.style |= BS_PUSHBUTTON | WS_TABSTOP; break;
      case TTipoControle::Caixa:
        linha.style |= BS_AUTOCHECKBOX | WS_TABSTOP;
        // Room for the caption, the check mark and a gap of 6. For chkBackup, a caption of 130 and
        // a mark of 15 need 130 + 15 + 6 = 151, which wins over the stored 143.
        linha.width = std::max(linha.width, static_cast<int>(medir(c.Caption)) + caixaMarcacao + 6);
        break;
      case TTipoControle::Painel:
        linha.class_name = WC_STATICW;
        // SS_OWNERDRAW makes the panel ask for its painting through WM_DRAWITEM. SS_NOTIFY makes
        // it report clicks; a static without it lets the mouse through to the window behind.
        linha.style |= SS_OWNERDRAW | SS_NOTIFY;
        break;
    }
    HWND controle = CreateControl(linha, fonte_);
    // Each row adds exactly one handle, whatever CreateControl returned; skipping one would shift
    // the ids and positions of all later controls.
    controles_.push_back(controle);
    if (c.Tipo == TTipoControle::GrupoBox) grupos.push_back(controle);
    // Zero lifts the default limit on typed text to the largest the control allows.
    if (c.Tipo == TTipoControle::Edicao) SendMessageW(controle, EM_SETLIMITTEXT, 0, 0);
  }
  // The font must be out of the device context before that is released.
  SelectObject(dc, anterior);
  ReleaseDC(Handle(), dc);

  // A group box paints only where no control lies over it.
  for (HWND grupo : grupos)
    SetWindowPos(grupo, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // Key messages go to the focused control, not to the window, so each focusable control is
  // subclassed. When TeclaDoControle returns true, the control itself never sees the message.
  for (const auto& nome : OrdemDeFoco()) {
    HWND controle = Controle(nome);
    ordemFoco_.push_back(controle);
    shell::SubclassControl(controle, [this](HWND c, UINT msg, WPARAM wparam, LPARAM, LRESULT& resultado) {
      if (!TeclaDoControle(c, msg, wparam)) return false;
      resultado = 0;
      return true;
    });
  }
  // The table has controls with a tab order, so the list is not empty; its first entry is edtDir.
  focoSalvo_ = ordemFoco_.front();
}

LRESULT TfrmMain::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: CriarControles(); return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        // At this point the focus is still on the old control. It is saved only if it belongs to
        // the focus order, so that WM_SETFOCUS has a usable target when the window becomes active
        // again.
        HWND foco = GetFocus();
        if (std::find(ordemFoco_.begin(), ordemFoco_.end(), foco) != ordemFoco_.end()) focoSalvo_ = foco;
      }
      break;
    case WM_SETFOCUS:
      // The window itself never keeps the focus: it goes back to the
      // control that had it, at first edtDir.
      if (focoSalvo_ != nullptr) SetFocus(focoSalvo_);
      return 0;
    case WM_SYSCHAR:
      // Serves the case where the window itself has the focus; TeclaDoControle does the same for
      // the controls. Other characters go on to BaseWindow.
      if (Atalho(wparam)) return 0;
      break;
    // Check boxes and group boxes send this message as well as statics. Labels get a hollow brush
    // and transparent text so that what lies behind shows through; the others are filled with the
    // button face colour.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      HWND controle = reinterpret_cast<HWND>(lparam);
      auto i = std::find(controles_.begin(), controles_.end(), controle);
      if (i == controles_.end()) break;
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      if (DescricaoControles()[static_cast<std::size_t>(i - controles_.begin())].Tipo ==
          TTipoControle::Rotulo) {
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      }
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->hwndItem != Controle("pnlStatus")) break;
      DesenharStatus(*item);
      return TRUE;
    }
    case WM_SETCURSOR:
      // Over a child control the parent is asked first, and TRUE keeps the control from setting
      // its own cursor.
      if (reinterpret_cast<HWND>(wparam) == Controle("pnlStatus") && LOWORD(lparam) == HTCLIENT) {
        SetCursor(CursorStatus());
        return TRUE;
      }
      break;
    default: break;
  }
  return BaseWindow::HandleMessage(msg, wparam, lparam);
}

void TfrmMain::OnCommand(int id, int code, HWND) {
  int indice = id - kPrimeiroId;
  auto controles = DescricaoControles();
  // Ids outside the table are ignored, such as IDOK and IDCANCEL, which lie below kPrimeiroId.
  if (indice < 0 || static_cast<std::size_t>(indice) >= controles.size()) return;
  std::string nome = controles[static_cast<std::size_t>(indice)].Nome;
  if (nome == "pnlStatus") {
    if (code == STN_CLICKED) pnlStatusClick();
    return;
  }
  // Drops the edit fields' notifications. A check box click passes but matches no name below: the
  // box toggles itself and its state is read when needed.
  if (code != BN_CLICKED) return;
  if (nome == "btnProcessar") {
    btnProcessarClick();
  } else if (nome == "btnFechar") {
    btnFecharClick();
  } else if (nome == "btnProcurar") {
    btnProcurarClick();
  } else if (nome == "btnSobre") {
    btnSobreClick();
  }
}

void TfrmMain::FormCreate() {
  // statusOcioso_ starts false, so this first call switches the panel to its idle look with the
  // home page text. The panel must already exist, as must the fields that loading fills through
  // the setters.
  ExibirStatus("");
  if (caminhoIni_.empty()) {
    CarregarConfiguracao(FIni, *this);
  } else {
    CarregarConfiguracao(FIni, *this, caminhoIni_);
  }
}

// Reads the values back from the controls, so they must still exist when the window closes.
void TfrmMain::FormClose(shell::CloseAction&) { SalvarConfiguracao(FIni, *this); }

void TfrmMain::btnProcessarClick() {
  // The inputs are copied before the run starts, so the run works from one fixed set of values.
  TParametrosProcessamento parametros;
  parametros.Dir = TextoDir();
  parametros.Filtro = TextoFiltro();
  parametros.Localizar = TextoDe(Controle("edtLocalizar"));
  parametros.Substituir = TextoDe(Controle("edtSubstituir"));
  parametros.Backup = BackupMarcado();
  parametros.CaseSensitive = CaseSensitiveMarcado();
  const TExibirStatus exibirStatus = [this](const std::string& texto) { ExibirStatus(texto); };
  TObservadorJanela observador(exibirStatus);
  Executar(parametros, Confirmar, exibirStatus, observador);
}

void TfrmMain::btnFecharClick() { Close(); }

void TfrmMain::btnProcurarClick() {
  std::optional<std::string> pasta = EscolherPasta(Handle(), kTituloPicker, TextoDir());
  // Without a choice the field keeps its text.
  if (pasta) DefinirTextoDir(*pasta);
}

void TfrmMain::btnSobreClick() {
  shell::ShowMessageBox(shell::MsgKind::Information, lclstrconsts::rsmtinformation.CurrentText,
                        umain::ssobre.CurrentText, {shell::MsgButton::Ok}, Handle());
}

void TfrmMain::pnlStatusClick() {
  // Only the home page text acts as a link; while a run shows a message or a path, a click does
  // nothing.
  if (captionStatus_ != umain::shomepage.CurrentText) return;
  // A failure to open the address is not reported.
  AbrirEndereco("http://" + captionStatus_);
}

void TfrmMain::ExibirStatus(const std::string& texto) {
  HWND painel = Controle("pnlStatus");
  bool ocioso = texto.empty();
  const std::string& caption = ocioso ? umain::shomepage.CurrentText : texto;
  // Only a change marks the panel for painting, so a repeated call paints nothing.
  if (caption != captionStatus_) {
    captionStatus_ = caption;
    SetWindowTextW(painel, plat::Widen(captionStatus_).c_str());
    InvalidateRect(painel, nullptr, TRUE);
  }
  // Handled apart from the caption because the idle state also decides text colour and cursor,
  // which need a repaint even if the text is the same.
  if (ocioso != statusOcioso_) {
    statusOcioso_ = ocioso;
    InvalidateRect(painel, nullptr, TRUE);
    POINT ponto{};
    // WM_SETCURSOR comes with mouse movement; a pointer resting on the panel would otherwise keep
    // the old shape.
    if (GetCursorPos(&ponto) && WindowFromPoint(ponto) == painel) SetCursor(CursorStatus());
  }
  // The event loop may be blocked by a run: paint now, not through the queue.
  UpdateWindow(painel);
}

HCURSOR TfrmMain::CursorStatus() const { return LoadCursorW(nullptr, statusOcioso_ ? IDC_HAND : IDC_ARROW); }

void TfrmMain::DesenharStatus(const DRAWITEMSTRUCT& item) const {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  RECT texto = r;
  // Takes 1 + 3 = 4 pixels off each side, so a panel of 440 by 20 leaves 432 by 12 for centring
  // the text.
  InflateRect(&texto, -(kBisel + kBorda), -(kBisel + kBorda));
  HGDIOBJ anterior = SelectObject(dc, fonte_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, statusOcioso_ ? kAzulLink : GetSysColor(COLOR_WINDOWTEXT));
  std::wstring caption = plat::Widen(captionStatus_);
  // Centred and never clipped to the text area: a long path loses both ends
  // at the panel's edges, with no ellipsis.
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &texto,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  SelectObject(dc, anterior);
}

// Returns true when the message has been dealt with and must not reach the control.
bool TfrmMain::TeclaDoControle(HWND controle, UINT msg, WPARAM wparam) {
  switch (msg) {
    case WM_KEYDOWN:
      // Ctrl+Tab and Alt+Tab are left alone. The WM_CHAR that a plain Tab also produces is
      // swallowed in the next case.
      if (wparam == VK_TAB && !Tecla(VK_CONTROL) && !Tecla(VK_MENU)) {
        MoverFoco(controle, Tecla(VK_SHIFT));
        return true;
      }
      return false;
    case WM_CHAR:
      // Tab moves the focus; Enter and Esc mean nothing in this window.
      return wparam == L'\t' || wparam == L'\r' || wparam == L'\n' || wparam == 0x1B;
    case WM_SYSCHAR: return Atalho(wparam);
    default: return false;
  }
}

void TfrmMain::MoverFoco(HWND atual, bool paraTras) {
  const int total = static_cast<int>(ordemFoco_.size());
  auto posicao = std::find(ordemFoco_.begin(), ordemFoco_.end(), atual);
  // A control outside the list starts one step before the wanted end: going forward from total - 1
  // reaches 0, going back from 0 reaches the last.
  int i = posicao == ordemFoco_.end() ? (paraTras ? 0 : total - 1)
                                      : static_cast<int>(posicao - ordemFoco_.begin());
  for (int passos = 0; passos < total; ++passos) {
    // Steps around the ring without a negative remainder. With 10 controls, forward from 9 gives
    // 10 % 10 = 0 and back from 0 gives 9 % 10 = 9. At most one full turn is made, so the focus
    // stays put when no control can take it.
    i = (i + (paraTras ? total - 1 : 1)) % total;
    HWND candidato = ordemFoco_[static_cast<std::size_t>(i)];
    if (!IsWindowEnabled(candidato) || !IsWindowVisible(candidato)) continue;
    SetFocus(candidato);
    wchar_t classe[16] = {};
    GetClassNameW(candidato, classe, 16);
    // Entering an edit field by the keyboard selects its whole text.
    if (lstrcmpiW(classe, WC_EDITW) == 0) SendMessageW(candidato, EM_SETSEL, 0, -1);
    return;
  }
}

bool TfrmMain::Atalho(WPARAM caractere) {
  // Checked before the cast to char, which would cut a wide character down to a false match: 0x150
  // would become 0x50, the letter P.
  if (caractere > 0x7F) return false;
  const TDescricaoControle* botao = BotaoDoAtalho(static_cast<char>(caractere));
  if (botao == nullptr) return false;
  HWND controle = Controle(botao->Nome);
  if (!IsWindowEnabled(controle) || !IsWindowVisible(controle)) return false;
  // Sends the same command as a mouse click, so OnCommand needs no separate path: Alt+F sends id
  // 112 for btnFechar. The focus does not move.
  SendMessageW(Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(controle), BN_CLICKED),
               reinterpret_cast<LPARAM>(controle));
  return true;
}

// These accessors let the settings code read and fill the window without knowing its controls.
// Before the controls exist the getters give empty text and false.
std::string TfrmMain::TextoDir() const { return TextoDe(Controle("edtDir")); }
void TfrmMain::DefinirTextoDir(const std::string& texto) { DefinirTexto(Controle("edtDir"), texto); }
std::string TfrmMain::TextoFiltro() const { return TextoDe(Controle("edtFiltro")); }
void TfrmMain::DefinirTextoFiltro(const std::string& texto) { DefinirTexto(Controle("edtFiltro"), texto); }
bool TfrmMain::BackupMarcado() const { return Marcado(Controle("chkBackup")); }
void TfrmMain::MarcarBackup(bool marcado) { Marcar(Controle("chkBackup"), marcado); }
bool TfrmMain::CaseSensitiveMarcado() const { return Marcado(Controle("chkCaseSensitive")); }
void TfrmMain::MarcarCaseSensitive(bool marcado) { Marcar(Controle("chkCaseSensitive"), marcado); }

bool Confirmar(const std::string& pergunta) {
  // Any answer other than Yes, including a dismissed box, counts as no.
  return shell::ShowMessageBox(shell::MsgKind::Confirmation, lclstrconsts::rsmtconfirmation.CurrentText,
                               pergunta,
                               {shell::MsgButton::Yes, shell::MsgButton::No}) == shell::MsgButton::Yes;
}

namespace shell {

std::unique_ptr<BaseWindow> CreateMainWindow() {
  // The object comes before the system window, because creating the latter sends WM_CREATE, which
  // needs the font made in the constructor.
  auto janela = std::make_unique<TfrmMain>();
  janela->Create(TfrmMain::Especificacao());  // on failure the destructor clears frmMain
  return janela;
}

}  // namespace shell
