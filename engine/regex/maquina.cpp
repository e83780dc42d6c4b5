// The Pike machine. Every thread stands at one instruction with its own
// group offsets; all of them take each character together, so the work per
// character is bounded by the program's size, never by the text seen. The
// threads are kept in order of preference: when one matches, those after it
// are dropped, and those before it go on, since any match of theirs is
// preferred (leftmost-first, as a backtracking search would give).
#include <algorithm>

#include "engine/regex/programa.h"

namespace {

// A position of the folded text: the character after it, or the line's end.
struct TUnidade {
  char32_t c = 0;
  std::uint64_t posicao = 0;
  bool interior = false;  // inside one original character (between ß's S and S)
  bool fimLinha = false;
};

// The slots' room only grows, to the most threads seen at once (taking
// one per instruction up front could be hundreds of megabytes for a large
// program with many groups): once there, a step allocates nothing.
struct TLista {
  std::vector<std::uint32_t> pcs;
  std::vector<std::uint64_t> slots;
  std::size_t n = 0;  // slots per thread
  void Limpar() { pcs.clear(); }
  void Incluir(std::uint32_t pc, const std::uint64_t* s) {
    const std::size_t de = pcs.size() * n;
    if (slots.size() < de + n) slots.resize(std::max(2 * slots.size(), de + n));
    std::copy(s, s + n, slots.data() + de);
    pcs.push_back(pc);
  }
  const std::uint64_t* Slots(std::size_t k) const { return slots.data() + k * n; }
};

}  // namespace

struct TBuscaRegex::TEstado {
  std::shared_ptr<const TProgramaRegex> guarda;
  const TProgramaRegex& prog;
  const std::size_t nslots;

  TLista pendentes, atual;
  std::vector<std::uint32_t> visitado;
  std::uint32_t marca = 0;
  std::vector<std::uint64_t> rascunho;
  struct TPasso {
    std::uint32_t pc;
    std::uint32_t slot;  // ~0: go to pc; otherwise restore slot to valor
    std::uint64_t valor;
  };
  std::vector<TPasso> pilha;

  // Where the search stands in the line.
  std::uint64_t p = 0;  // positions of the folded text processed
  bool temAnterior = false;
  TUnidade anterior;
  std::uint64_t inicioBusca = 0;
  bool proibirVazio = false;  // no empty match at inicioBusca: one was just taken there

  // A match found while preferred threads still run.
  bool pendente = false;
  std::vector<std::uint64_t> casamento;
  std::uint64_t pCasamento = 0;
  bool temAnteriorCasamento = false;
  TUnidade anteriorCasamento;
  // The text after that match, for the next search to read again.
  std::deque<TUnidade> guardadas;

  std::deque<TUnidade> fila;
  std::deque<TOcorrenciaRegex> prontas;
  // Group vectors the caller gave back in Proxima, for the next matches.
  std::vector<std::vector<std::uint64_t>> livres;
  std::uint64_t fimUltimaLinha = 0;
  // What Seguro last told: a search read again after a match goes back to
  // that match's end, but what was passed on stays passed on.
  mutable std::uint64_t seguroDito = 0;

  explicit TEstado(std::shared_ptr<const TProgramaRegex> g)
      : guarda(std::move(g)), prog(*guarda), nslots(static_cast<std::size_t>(prog.slots)) {
    pendentes.n = atual.n = nslots;
    visitado.assign(prog.instrucoes.size(), 0);
    rascunho.assign(nslots, kSemPosicao);
  }

  static bool Palavra(bool tem, char32_t c) { return tem && EhPalavraRegex(c); }

  // Follows every path from `pc0` that consumes nothing, with the thread's
  // slots in `rascunho`, and adds the threads that wait for a character (or
  // have matched) to `atual`, each instruction once per position.
  void Fechar(std::uint32_t pc0, const TUnidade& u) {
    pilha.push_back({pc0, ~0u, 0});
    while (!pilha.empty()) {
      const TPasso passo = pilha.back();
      pilha.pop_back();
      if (passo.slot != ~0u) {
        rascunho[passo.slot] = passo.valor;
        continue;
      }
      std::uint32_t pc = passo.pc;
      while (true) {
        if (visitado[pc] == marca) break;
        visitado[pc] = marca;
        const TInstrucao& i = prog.instrucoes[pc];
        bool segue = true;
        switch (i.op) {
          case TOp::Salto: pc = i.a; continue;
          case TOp::Divisao:
            pilha.push_back({i.b, ~0u, 0});
            pc = i.a;
            continue;
          case TOp::Salvar:
            // No group edge inside one original character.
            if (u.interior) {
              segue = false;
              break;
            }
            pilha.push_back({0, i.a, rascunho[i.a]});
            rascunho[i.a] = u.posicao;
            break;
          case TOp::MarcarLaco:
            pilha.push_back({0, i.a, rascunho[i.a]});
            rascunho[i.a] = p;
            break;
          case TOp::VoltarLaco: pc = rascunho[i.a] == p ? i.c : i.b; continue;
          case TOp::InicioLinha: segue = p == 0; break;
          case TOp::FimLinha: segue = u.fimLinha; break;
          case TOp::Limite:
          case TOp::NaoLimite: {
            const bool limite = Palavra(temAnterior, anterior.c) != Palavra(!u.fimLinha, u.c);
            segue = limite == (i.op == TOp::Limite);
            break;
          }
          default:  // waits for a character, or has matched
            atual.Incluir(pc, rascunho.data());
            segue = false;
            break;
        }
        if (!segue) break;
        ++pc;
      }
    }
  }

  bool PodeComecar(char32_t c) const {
    if (c < 128) return (prog.primeirosAscii[c >> 6] >> (c & 63)) & 1;
    return prog.primeirosAlemAscii;
  }

  // The position before `u`: the threads there, a new one starting there
  // while no match waits, then `u` taken by each in order.
  void Passo(const TUnidade& u) {
    ++marca;
    if (marca == 0) {
      std::fill(visitado.begin(), visitado.end(), 0);
      marca = 1;
    }
    atual.Limpar();
    for (std::size_t k = 0; k < pendentes.pcs.size(); ++k) {
      std::copy(pendentes.Slots(k), pendentes.Slots(k) + nslots, rascunho.begin());
      Fechar(pendentes.pcs[k], u);
    }
    if (!pendente && !u.interior && p >= inicioBusca && (!prog.ancorado || p == 0)) {
      std::fill(rascunho.begin(), rascunho.end(), kSemPosicao);
      Fechar(0, u);
    }
    pendentes.Limpar();
    for (std::size_t k = 0; k < atual.pcs.size(); ++k) {
      const TInstrucao& i = prog.instrucoes[atual.pcs[k]];
      const std::uint64_t* s = atual.Slots(k);
      bool toma = false;
      switch (i.op) {
        case TOp::Casou:
          if (proibirVazio && p == inicioBusca && s[0] == u.posicao) continue;
          casamento.assign(s, s + nslots);
          pendente = true;
          pCasamento = p;
          temAnteriorCasamento = temAnterior;
          anteriorCasamento = anterior;
          guardadas.clear();
          return;  // the threads after it are less preferred
        case TOp::Caractere: toma = !u.fimLinha && u.c == i.a; break;
        case TOp::Classe: toma = !u.fimLinha && prog.classes[i.a].Contem(u.c); break;
        case TOp::Qualquer: toma = !u.fimLinha; break;
        default: break;
      }
      if (toma) pendentes.Incluir(atual.pcs[k] + 1, s);
    }
  }

  void Processar(const TUnidade& u) {
    const bool parado = pendentes.pcs.empty() && !pendente;
    if (parado && ((prog.filtro && (u.fimLinha || !PodeComecar(u.c))) || (prog.ancorado && p > 0))) {
      // No thread alive and none can start here (with a filter, the empty
      // text is no match: nor is the line's end).
      anterior = u;
      temAnterior = true;
      ++p;
      return;
    }
    Passo(u);
    if (pendente) guardadas.push_back(u);
    anterior = u;
    temAnterior = true;
    ++p;
    if (pendente && pendentes.pcs.empty()) Decidir();
  }

  // The waiting match is the one: the next search starts at its end, over
  // the text read since.
  void Decidir() {
    TOcorrenciaRegex o;
    o.inicio = casamento[0];
    o.fim = casamento[1];
    if (!livres.empty()) {
      o.grupos = std::move(livres.back());
      livres.pop_back();
    }
    o.grupos.assign(casamento.begin(), casamento.begin() + 2 * prog.grupos);
    for (int g = 1; g < prog.grupos; ++g) {
      if (o.grupos[2 * g] == kSemPosicao || o.grupos[2 * g + 1] == kSemPosicao)
        o.grupos[2 * g] = o.grupos[2 * g + 1] = kSemPosicao;
    }
    proibirVazio = o.inicio == o.fim;
    prontas.push_back(std::move(o));
    pendente = false;
    p = pCasamento;
    inicioBusca = pCasamento;
    temAnterior = temAnteriorCasamento;
    anterior = anteriorCasamento;
    fila.insert(fila.begin(), guardadas.begin(), guardadas.end());
    guardadas.clear();
  }

  void Drenar() {
    while (!fila.empty()) {
      const TUnidade u = fila.front();
      fila.pop_front();
      Processar(u);
    }
  }

  void Tomar(const TUnidade& u) {
    Processar(u);
    if (!fila.empty()) Drenar();
  }
};

TBuscaRegex::TBuscaRegex(const TRegex& regex) : e_(std::make_unique<TEstado>(regex.Programa())) {}

TBuscaRegex::~TBuscaRegex() = default;

void TBuscaRegex::Alimentar(std::span<const TCaractere> pedaco) {
  TEstado& e = *e_;
  const bool dobrar = e.prog.ignorarCaixa;
  for (const TCaractere& c : pedaco) {
    if (dobrar && c.codigo == kSharpS) {
      e.Tomar({'S', c.posicao, false, false});
      e.Tomar({'S', c.posicao, true, false});
    } else {
      e.Tomar({dobrar ? MaiusculaRegex(c.codigo) : c.codigo, c.posicao, false, false});
    }
  }
}

void TBuscaRegex::Terminar(std::uint64_t fimLinha) {
  TEstado& e = *e_;
  e.Tomar({0, fimLinha, false, true});
  e.pendentes.Limpar();
  e.p = 0;
  e.temAnterior = false;
  e.inicioBusca = 0;
  e.proibirVazio = false;
  e.fimUltimaLinha = fimLinha;
}

bool TBuscaRegex::Proxima(TOcorrenciaRegex& ocorrencia) {
  TEstado& e = *e_;
  if (e.prontas.empty()) return false;
  TOcorrenciaRegex& o = e.prontas.front();
  ocorrencia.inicio = o.inicio;
  ocorrencia.fim = o.fim;
  // The caller's old vector serves a later match: no allocation per match.
  std::swap(ocorrencia.grupos, o.grupos);
  if (o.grupos.capacity() != 0 && e.livres.size() < 64) e.livres.push_back(std::move(o.grupos));
  e.prontas.pop_front();
  return true;
}

bool TBuscaRegex::Ocioso() const {
  const TEstado& e = *e_;
  return e.pendentes.pcs.empty() && !e.pendente && e.fila.empty();
}

void TBuscaRegex::Saltar(const TCaractere& ultimo) {
  TEstado& e = *e_;
  const bool dobrar = e.prog.ignorarCaixa;
  // Only \b looks back, at a word character or not: ß's last S serves.
  const char32_t c =
      dobrar ? (ultimo.codigo == kSharpS ? U'S' : MaiusculaRegex(ultimo.codigo)) : ultimo.codigo;
  e.anterior = {c, ultimo.posicao, false, false};
  e.temAnterior = true;
  // Past the line's start; loops measure from positions still to come.
  ++e.p;
}

std::uint64_t TBuscaRegex::Seguro() const {
  const TEstado& e = *e_;
  std::uint64_t s = e.temAnterior ? e.anterior.posicao : e.fimUltimaLinha;
  for (std::size_t k = 0; k < e.pendentes.pcs.size(); ++k) s = std::min(s, e.pendentes.Slots(k)[0]);
  if (e.pendente) s = std::min(s, e.casamento[0]);
  if (!e.prontas.empty()) s = std::min(s, e.prontas.front().inicio);
  e.seguroDito = std::max(e.seguroDito, s);
  return e.seguroDito;
}
