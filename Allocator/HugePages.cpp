// Linked into each of Morvane's programs (never into a library): every allocation goes
// through mimalloc, whose memory is asked for in huge pages where the kernel offers them
// (transparent huge pages set to "always" or "madvise"; otherwise nothing changes).
//
// Opening a large volume builds its whole tree at once, tens of thousands of nodes in a few
// megabytes of fresh memory. Taken 4 KiB at a time, the page faults cost more than reading
// the catalog; a huge page takes 512 of them at once.
#include <mimalloc.h>

namespace {

// mimalloc reads its options when it first hands out memory, which the C++ runtime's own
// start-up already does; a pre-init function runs before any library's initialisers.
// Every thread's memory is taken whole from the start: by default a thread's first segment is
// committed a small page at a time, which leaves the helpers that decode side by side
// faulting in 4 KiB pages.
void preferHugePages(int, char**, char**) {
    mi_option_enable(mi_option_large_os_pages);
    mi_option_set(mi_option_eager_commit_delay, 0);
}

__attribute__((section(".preinit_array"), used)) void (*const earliest)(int, char**, char**) =
    preferHugePages;

} // namespace
