#pragma once

#include <cstddef>
#include <functional>

namespace tamsel::ParallelParts {

// Runs parts 0 to count - 1 of one piece of work, each as `part(k)`, on the calling thread and
// on up to `helpers()` threads kept for the life of the program (so what a decoder keeps per
// thread is made once), and returns when every part is done. `part` must not throw. Callers
// on several threads share the helpers; a caller never waits for a part nobody has started,
// since it takes its own parts too.
void run(std::size_t count, const std::function<void(std::size_t)>& part);

// How many helper threads there are (fewer when the machine has fewer cores, none when no
// thread could be started).
std::size_t helpers();

} // namespace tamsel::ParallelParts
