// A growable byte buffer for the streaming rewrite. Unlike std::string it
// never fills the room it makes: each stage writes its bytes once, straight
// into the space it reserved, and the buffer keeps its memory for the next
// block and the next file.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

class TBytes {
 public:
  const char* Dados() const { return dados_.get(); }
  char* Dados() { return dados_.get(); }
  std::size_t Tamanho() const { return tamanho_; }
  bool Vazio() const { return tamanho_ == 0; }
  std::string_view Vista() const { return {dados_.get(), tamanho_}; }

  // Room for `n` more bytes after the current ones; returns where they go.
  char* Reservar(std::size_t n) {
    if (capacidade_ - tamanho_ < n) Crescer(n);
    return dados_.get() + tamanho_;
  }
  // Counts `n` bytes written into the reserved room.
  void Avancar(std::size_t n) { tamanho_ += n; }
  // Sets the size after writing through a pointer from Reservar.
  void Ate(const char* fim) { tamanho_ = static_cast<std::size_t>(fim - dados_.get()); }

  void Acrescentar(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Reservar(bytes.size()), bytes.data(), bytes.size());
    tamanho_ += bytes.size();
  }
  void Limpar() { tamanho_ = 0; }
  // Drops the first `n` bytes, moving the rest to the front.
  void Descartar(std::size_t n) {
    if (n == 0) return;
    std::memmove(dados_.get(), dados_.get() + n, tamanho_ - n);
    tamanho_ -= n;
  }

 private:
  void Crescer(std::size_t n) {
    std::size_t nova = capacidade_ * 2;
    if (nova < tamanho_ + n) nova = tamanho_ + n;
    auto novos = std::make_unique_for_overwrite<char[]>(nova);
    if (tamanho_ > 0) std::memcpy(novos.get(), dados_.get(), tamanho_);
    dados_ = std::move(novos);
    capacidade_ = nova;
  }

  std::unique_ptr<char[]> dados_;
  std::size_t tamanho_ = 0;
  std::size_t capacidade_ = 0;
};
