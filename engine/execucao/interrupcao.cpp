/*
 * One process-wide atomic, 0 until a request comes, carries the stop code to whoever polls it.
 */
#include "engine/execucao/interrupcao.h"

#include <atomic>

namespace {

std::atomic<int> motivo_{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers may only touch lock-free atomics");

}  // namespace

void PedirInterrupcao(int motivo) noexcept {
  int nenhum = 0;
  // Swaps only from 0: after a 2, a later 15 leaves the 2.
  motivo_.compare_exchange_strong(nenhum, motivo);
}

bool InterrupcaoPedida() noexcept { return motivo_.load() != 0; }

int MotivoDaInterrupcao() noexcept { return motivo_.load(); }
