#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tamsel::ParallelParts {

// Runs parts 0 to count - 1 of one piece of work, each as `part(k)`, on the calling thread and
// on the helper threads kept for the life of the program (so what a decoder keeps per thread
// is made once), and returns when every part is done. `part` must not throw. Callers on
// several threads share the helpers; a caller never waits for a part nobody has started,
// since it takes its own parts too.
void run(std::size_t count, const std::function<void(std::size_t)>& part);

// How many helper threads a caller should count on now: one fewer than the processors the
// calling thread may use (usableProcessors()), at most three, none when no thread could be
// started. Helpers are started the first time they are wanted, so a process held to one
// processor starts none.
std::size_t helpers();

// The processors the calling thread may really use: those of its affinity mask, no more than
// the CPU quota of its cgroup allows (the cgroup v2 cpu.max of its group and of every group
// above it, or the cgroup v1 cpu.cfs_quota_us), at least one.
std::size_t usableProcessors();

// The processors a cgroup v2 cpu.max line ("150000 100000": the microseconds of processor
// time a period allows, and the period) lets a group use, rounded up; nothing for "max" and
// for text that is not such a line.
std::optional<std::size_t> quotaProcessors(std::string_view cpuMax);

// The processors the quotas allow a process whose /proc/self/cgroup reads `procSelfCgroup`,
// with the cgroup file systems mounted under `mounts` (the unified hierarchy at `mounts`
// itself, or in `mounts`/unified beside a v1 "cpu" hierarchy in `mounts`/cpu): the least of
// its group's quota and its parents'; nothing when no group names one.
std::optional<std::size_t> cgroupProcessors(std::string_view procSelfCgroup,
                                            const std::filesystem::path& mounts);

} // namespace tamsel::ParallelParts
