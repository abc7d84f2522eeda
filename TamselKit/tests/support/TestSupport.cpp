/*
 * Gives the tests temporary folders, file access, repeatable bytes and a way to run other
 * programs. run starts the child without a shell, then a single poll loop feeds its input and
 * drains both outputs, and only then is the exit status collected. It reports a failed start
 * through RunResult, and runOk turns a status other than 0 into a test failure. The file functions
 * throw std::runtime_error instead.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tamsel::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "morvane-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that
    // ends in a zero byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // The calls below report errors through ec instead of throwing, since an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    // Tests may leave read-only files or folders behind.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the write
    // end of its own input, it would never see the end of that input.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so 0, 1 and 2 stay open in the
    // child.
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    // Going through a map lets a value from options replace an inherited one instead of appearing
    // twice. Entries are cut at the first '=', so "A=b=c" keeps the value "b=c".
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : options.env)
        env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    // These hold pointers into envStrings and argCopy. Both are filled before the pointers are
    // taken and must stay unchanged until the spawn, as growing them could move the strings.
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = -1;
    // argv must hold at least the program name. The error comes back as the return value, not in
    // errno.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: a read reports the end of output only when no write
    // end is open, and the loop below waits for that.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = std::string("could not start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }

    std::size_t written = 0;
    int inFd = inPipe[1];
    // With no input the pipe is closed at once, so a program that reads its input sees the end
    // right away.
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // A blocking write of a large input could wait for the child while the child waits for its
        // full output pipe to be drained, and neither would go on.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    // Runs until both outputs have ended; unsent input does not keep it going.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        // An index of -1 means the pipe is not polled this round. Positions shift as pipes close:
        // once standard output has ended, standard error moves to 0.
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (outOpen) fds[outIndex = n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[errIndex = n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[inIndex = n++] = {inFd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Testing for any event, not just POLLOUT, also catches the reader closing its end.
        if (inIndex >= 0 && fds[inIndex].revents) {
            ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // EAGAIN means the pipe is full and the rest is tried later. Other errors count the
            // input as finished, so the pipe is closed below.
            if (w < 0 && errno != EAGAIN) written = options.input.size();
            if (written >= options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        // A hang-up without data also comes here: read then returns 0 and the pipe leaves the poll
        // set.
        if (outIndex >= 0 && fds[outIndex].revents) {
            ssize_t r = read(outPipe[0], buffer, sizeof buffer);
            if (r > 0)
                result.out.insert(result.out.end(), buffer, buffer + r);
            else
                outOpen = false;
        }
        if (errIndex >= 0 && fds[errIndex].revents) {
            ssize_t r = read(errPipe[0], buffer, sizeof buffer);
            if (r > 0)
                result.err.append(buffer, static_cast<std::size_t>(r));
            else
                errOpen = false;
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // Tried again when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The expectation does not stop the test, so the caller gets the result after a failure too.
RunResult runOk(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult r = run(argv, options);
    std::string line;
    for (const auto& a : argv)
        line += a + " ";
    EXPECT_EQ(r.status, 0) << line << "failed: " << r.err;
    return r;
}

bool haveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p(path);
    std::size_t start = 0;
    // An empty PATH entry leaves just the name, which is looked up in the current folder.
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        fs::path candidate = fs::path(p.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, ByteSpan bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a bad state, so this check covers it too.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const fs::path& path, const std::string& text) {
    writeFile(path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

fs::path fixture(const std::string& relative) {
    // An absolute argument would replace the fixtures folder instead of being added to it.
    return fs::path(MORVANE_FIXTURES_DIR) / relative;
}

Bytes randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    Bytes out(count);
    // Takes the low eight bits of one draw per byte. The standard fixes this engine's output, so a
    // seed gives the same bytes everywhere, and a shorter result is a prefix of a longer one.
    for (auto& b : out)
        b = static_cast<std::uint8_t>(engine());
    return out;
}

} // namespace tamsel::testing
