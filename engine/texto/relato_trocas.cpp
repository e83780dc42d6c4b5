#include "engine/texto/relato_trocas.h"

#include <algorithm>

#include "engine/texto/normalizador.h"

namespace {

// Of a long line, each change shows with up to kAntesDaMudanca bytes before
// it and kDepoisDaMudanca after it, in pieces of at most kJanela bytes;
// changes closer together share a piece.
constexpr std::size_t kAntesDaMudanca = 256;
constexpr std::size_t kDepoisDaMudanca = 256;
constexpr std::size_t kJanela = 1024;
// A report whose finished lines hold this much goes out in parts.
constexpr std::size_t kProntosMaximo = 1 << 20;

}  // namespace

void TRelator::TPedaco::Juntar(std::string_view b, bool mudado, std::size_t limite) {
  const std::size_t cabe = limite - std::min(limite, bytes.size());
  const std::size_t n = std::min(b.size(), cabe);
  if (b.size() > n) cheia = true;
  if (mudado) {
    const std::size_t pos = bytes.size();
    if (!trocas.empty() && trocas.back().second == pos)
      trocas.back().second += n;
    else
      trocas.emplace_back(pos, pos + n);
  }
  bytes.append(b.substr(0, n));
}

void TRelator::Iniciar(TRelatoTrocas* destino, TExibicao exibicao) {
  destino_ = destino;
  exibicao_ = exibicao;
  antes_ = TLado();
  depois_ = TLado();
  aberto_ = false;
  emPasso_ = true;
}

void TRelator::Comum(std::string_view bytes) {
  while (!bytes.empty()) {
    // A break both sides share ends the report: the lines after it are the
    // same on both sides until the next change.
    const std::size_t lf = bytes.find('\n');
    const std::size_t n = lf == std::string_view::npos ? bytes.size() : lf + 1;
    Passar(antes_, bytes.substr(0, n), false);
    Passar(depois_, bytes.substr(0, n), false);
    bytes.remove_prefix(n);
    if (lf == std::string_view::npos) break;
    if (aberto_) Emitir();
    aberto_ = false;
    emPasso_ = true;
    for (TLado* lado : {&antes_, &depois_}) {
      lado->aberto = false;
      lado->contexto.clear();
    }
  }
}

void TRelator::Troca(std::string_view antes, std::string_view depois) {
  aberto_ = true;
  // Opened here, before any break the change holds, so that the piece is
  // on the line the change starts on.
  if (!antes_.aberto) Abrir(antes_);
  if (!depois_.aberto) Abrir(depois_);
  Passar(antes_, antes, true);
  Passar(depois_, depois, true);
}

void TRelator::Terminar() {
  if (aberto_) {
    // A last line without a break still is one.
    for (TLado* lado : {&antes_, &depois_})
      if (lado->tamanho > 0) FimLinha(*lado, false);
    Emitir();
  }
  Iniciar(destino_, exibicao_);
}

// A side's bytes, split at its breaks as the line model splits them: CR LF,
// a lone CR or a lone LF.
void TRelator::Passar(TLado& lado, std::string_view bytes, bool mudado) {
  if (bytes.empty()) {
    if (mudado) Texto(lado, bytes, true);
    return;
  }
  const char* p = bytes.data();
  const char* fim = p + bytes.size();
  while (p < fim) {
    if (lado.aposCr) {
      lado.aposCr = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
    }
    const char* q = ProximaQuebra(p, fim);
    if (q > p) Texto(lado, std::string_view(p, static_cast<std::size_t>(q - p)), mudado);
    if (q == fim) break;
    FimLinha(lado, mudado);
    lado.aposCr = *q == '\r';
    p = q + 1;
  }
}

// Bytes of the current line, without a break.
void TRelator::Texto(TLado& lado, std::string_view bytes, bool mudado) {
  if (mudado && !lado.aberto) Abrir(lado);
  if (!lado.longa) lado.cabeca.Juntar(bytes, mudado, kLinhaPreviaMaxima);
  lado.tamanho += bytes.size();
  if (!lado.longa && lado.tamanho > kLinhaPreviaMaxima) {
    Longa(lado);
    // A line and the one it becomes show alike, whole or in pieces.
    if (emPasso_) Longa(&lado == &antes_ ? depois_ : antes_);
  }
  if (lado.aberto) {
    if (mudado) {
      lado.pedaco.Juntar(bytes, true, kJanela);
      lado.comumApos = 0;
      return;
    }
    const std::size_t n = lado.pedaco.cheia ? 0 : std::min(bytes.size(), kDepoisDaMudanca - lado.comumApos);
    lado.pedaco.Juntar(bytes.substr(0, n), false, kJanela);
    lado.comumApos += n;
    bytes.remove_prefix(n);
    if (bytes.empty()) return;
    Fechar(lado, true);
  }
  if (bytes.size() > kAntesDaMudanca) {
    lado.contexto.assign(bytes.substr(bytes.size() - kAntesDaMudanca));
    return;
  }
  lado.contexto.append(bytes);
  if (lado.contexto.size() > 2 * kAntesDaMudanca)
    lado.contexto.erase(0, lado.contexto.size() - kAntesDaMudanca);
}

void TRelator::FimLinha(TLado& lado, bool mudado) {
  if (aberto_) {
    if (!lado.longa) {
      Pronta(lado, lado.cabeca);
    } else {
      Fechar(lado, false);
      if (lado.prontas.size() > lado.inicioLinha) lado.prontas.back().tamanho = lado.tamanho;
    }
  }
  ++lado.numero;
  lado.tamanho = 0;
  lado.longa = false;
  lado.cabeca = TPedaco();
  lado.pedacos.clear();
  lado.aberto = false;
  lado.contexto.clear();
  lado.inicioLinha = lado.prontas.size();
  if (mudado) {
    // The change goes on into this line, or joins it to the one before.
    emPasso_ = false;
    Abrir(lado);
  }
  if (lado.bytesProntos > kProntosMaximo) Emitir();
}

void TRelator::Abrir(TLado& lado) {
  std::string_view inicio = lado.contexto;
  if (inicio.size() > kAntesDaMudanca) inicio.remove_prefix(inicio.size() - kAntesDaMudanca);
  lado.pedaco = TPedaco();
  lado.pedaco.bytes.assign(inicio);
  lado.pedaco.corteInicio = lado.tamanho > inicio.size();
  lado.aberto = true;
  lado.comumApos = 0;
  lado.contexto.clear();
  // The pieces before it are no longer the line's last, the one that tells
  // its length: they can go.
  if (lado.longa) Emitir();
}

void TRelator::Fechar(TLado& lado, bool corteFim) {
  if (!lado.aberto) return;
  lado.aberto = false;
  lado.pedaco.corteFim = corteFim || lado.pedaco.cheia;
  if (lado.longa)
    Pronta(lado, lado.pedaco);
  else
    lado.pedacos.push_back(std::move(lado.pedaco));
}

void TRelator::Pronta(TLado& lado, const TPedaco& pedaco) {
  TLinhaRelato linha = exibicao_.Linha(pedaco.bytes, pedaco.trocas, pedaco.corteInicio, pedaco.corteFim);
  linha.numero = lado.numero;
  lado.bytesProntos += linha.texto.size();
  lado.prontas.push_back(std::move(linha));
}

// The line is shown in pieces from now on: those closed so far are ready.
void TRelator::Longa(TLado& lado) {
  if (lado.longa) return;
  lado.longa = true;
  for (const TPedaco& pedaco : lado.pedacos) Pronta(lado, pedaco);
  lado.pedacos.clear();
  lado.cabeca = TPedaco();
}

void TRelator::Emitir() {
  if (antes_.prontas.empty() && depois_.prontas.empty()) return;
  TTrecho trecho;
  trecho.antes = std::move(antes_.prontas);
  trecho.depois = std::move(depois_.prontas);
  if (destino_) destino_->Trecho(trecho);
  for (TLado* lado : {&antes_, &depois_}) {
    lado->prontas.clear();
    lado->inicioLinha = 0;
    lado->bytesProntos = 0;
  }
}
