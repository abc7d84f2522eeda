/*
 * Finds a module's library file, opens it and hands out the address of its function table.
 * moduleTable is the way in: it looks in a process-wide map under a lock and, for a name not seen
 * before, calls open, which builds the path from moduleFolder and asks the library's one export
 * for the table. Failures are kept in the map just as successes are.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace morvane {

std::string moduleFolder() {
    // A variable that is set but empty counts as unset; otherwise the modules would be looked for
    // in the root folder.
    if (const char* folder = std::getenv("MORVANE_MODULE_DIR"); folder && *folder) return folder;
    std::error_code error;
    // The link names the running program's file whatever the current directory or argv[0] says. If
    // it cannot be read, the relative fallback depends on the current directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "lib/morvane";
    return moduleFolderOf(program);
}

std::string moduleFolderOf(const std::filesystem::path& program) {
    // The prefix holds bin/ and libexec/morvane/, the two folders programs run from.
    std::filesystem::path folder = program.parent_path();
    // Both names are compared, so a folder that merely happens to be called morvane is not
    // skipped. /usr/libexec/morvane/x steps up to /usr/libexec, and /usr/bin/x stays at /usr/bin;
    // both then give /usr/lib/morvane.
    if (folder.filename() == "morvane" && folder.parent_path().filename() == "libexec")
        folder = folder.parent_path();
    return (folder.parent_path() / "lib" / "morvane").string();
}

namespace {

// On success `error` stays empty; a null table comes with the reason.
struct Opened {
    const void* table = nullptr;
    std::string error;
};

Opened open(const char* name) {
    Opened opened;
    const std::string path = moduleFolder() + "/" + name + ".so";
    // RTLD_NOW: a module that cannot resolve its symbols fails here, not halfway through a job.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror's text is copied into the result straight away, since a later dl call may
        // replace it.
        const char* why = dlerror();
        opened.error = why ? why : path + ": cannot be opened";
        return opened;
    }
    using TableFunction = const void* (*)();
    auto function = reinterpret_cast<TableFunction>(dlsym(handle, "morvane_module_table"));
    if (!function) {
        opened.error = path + ": not a module of this program";
        return opened; // kept open: unloading libraries with C++ state is never safe
    }
    opened.table = function();
    if (!opened.table) opened.error = path + ": the module has no table";
    return opened;
}

} // namespace

const void* moduleTable(const char* name, std::string* error) {
    static std::mutex lock;
    static std::map<std::string, Opened> opened;
    // Held while the library loads, so two threads cannot open one module twice. A module's
    // initialisers and its table export therefore must not call moduleTable: the mutex is not
    // recursive.
    std::lock_guard guard(lock);
    auto found = opened.find(name);
    if (found == opened.end()) {
        found = opened.emplace(name, open(name)).first;
        // Reached only on the first request for a name, so a failure is printed once and later
        // callers just receive the stored text.
        if (!found->second.table)
            std::fprintf(stderr, "morvane: module %s: %s\n", name, found->second.error.c_str());
    }
    // On success this clears whatever the caller's string held.
    if (error) *error = found->second.error;
    return found->second.table;
}

} // namespace morvane
