// A request, made from outside a run, that it stop at the next file
// boundary: from a signal handler, a console handler on another thread, or
// the host when nobody reads its output any more. The run puts in place
// what it has prepared and ends with the silent abort error, so every file
// keeps its old or its new bytes and nothing of the run is left behind.
#pragma once

// Asks the run to stop. `motivo` (not 0) is the host's own code for why;
// the first request's is kept. Safe in a signal handler: it only stores to
// a lock-free atomic.
void PedirInterrupcao(int motivo) noexcept;

bool InterrupcaoPedida() noexcept;

// The first request's `motivo`; 0 when none was made.
int MotivoDaInterrupcao() noexcept;
