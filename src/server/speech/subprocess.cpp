/*
 * Runs external programs for the speech code without a shell: findProgram resolves a name the way
 * a shell searches PATH, and runPipeline forks one child per command, chaining each child's
 * standard output into the next one's standard input. Every pipe and the /dev/null descriptor are
 * opened close-on-exec and owned by Fd, so the parent closes its copies as soon as a child has
 * them. The parent then feeds the input and drains the last child's output in one poll loop until
 * the deadline. It reaps every child, both on success and on every error path after a fork,
 * through killAll.
 */
#include "subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qserver {
namespace {

// Owns one descriptor, where -1 means none; it cannot be copied, so ownership moves only by
// copying the number and setting the source's field to -1 by hand.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Both ends are stored only after pipe2 succeeds, so on failure the caller's Fd objects keep
// whatever they held before.
void makePipe(Fd &readEnd, Fd &writeEnd)
{
    int p[2];
    // Close-on-exec: a child keeps only the ends dup2'ed onto its standard streams, so a
    // process started concurrently by another thread never holds our pipes open.
    if (::pipe2(p, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    readEnd.fd = p[0];
    writeEnd.fd = p[1];
}

} // namespace

std::string findProgram(const std::string &program)
{
    if (program.empty())
        return {};
    // A name containing '/' is used as given and checked only for execute permission, with no PATH
    // search and no regular-file test.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= rather than < lets a trailing ':' produce one last empty element: PATH "/usr/bin:"
    // tries "/usr/bin/prog" and then "./prog".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty PATH element means the current directory.
        const std::string candidate = (end > start ? dirs.substr(start, end - start) : std::string(1, '.')) + '/' + program;
        struct stat st {};
        // S_ISREG is checked because a directory can also pass the X_OK test.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::string runPipeline(const std::vector<Argv> &commands, const std::string &input, std::chrono::milliseconds timeout)
{
    if (commands.empty())
        throw std::invalid_argument("runPipeline: no command");

    // Everything the children need is prepared before fork: after fork in a threaded
    // server only async-signal-safe calls (dup2, close, execv, _exit) are allowed.
    std::vector<std::string> paths;
    std::vector<std::vector<char *>> argvs;
    for (const auto &cmd : commands) {
        if (cmd.empty())
            throw std::invalid_argument("runPipeline: empty command");
        std::string path = findProgram(cmd.front());
        if (path.empty())
            throw std::runtime_error(cmd.front() + " is not installed");
        paths.push_back(path);
        std::vector<char *> argv;
        for (const auto &a : cmd)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        argvs.push_back(std::move(argv));
    }
    // dup2 never copies close-on-exec onto the new descriptor, so a child's stderr stays open
    // across execv while the parent's own copy does not.
    Fd devnull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (devnull.fd < 0)
        throw std::runtime_error("cannot open /dev/null");

    Fd stdinRead, stdinWrite;
    makePipe(stdinRead, stdinWrite);
    std::vector<pid_t> pids;
    auto killAll = [&pids]() {
        for (pid_t p : pids)
            ::kill(p, SIGKILL);
        for (pid_t p : pids)
            ::waitpid(p, nullptr, 0);
        pids.clear();
    };

    // prevRead takes over the first pipe's read end, and stdinRead is cleared so the descriptor is
    // not closed twice.
    Fd prevRead(stdinRead.fd);
    stdinRead.fd = -1;
    Fd lastRead;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The parent's outWrite is closed when this iteration ends. Without that, the last read
        // end would never see end-of-file, because the parent would still hold a writer.
        Fd outRead, outWrite;
        try {
            makePipe(outRead, outWrite);
        } catch (...) {
            killAll();
            throw;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            killAll();
            throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        }
        if (pid == 0) {
            // For i == 0, prevRead is the input pipe; for later commands, it is the previous
            // command's output. Failures here use _exit(127), so no destructors or stdio buffers
            // run in the forked copy.
            if (::dup2(prevRead.fd, STDIN_FILENO) < 0 || ::dup2(outWrite.fd, STDOUT_FILENO) < 0
                || ::dup2(devnull.fd, STDERR_FILENO) < 0)
                ::_exit(127);
            ::execv(paths[i].c_str(), argvs[i].data());
            ::_exit(127);
        }
        pids.push_back(pid);
        // The parent closes the read end it has just handed to this child (the child keeps its
        // dup2 copy) and keeps this child's output end as the next command's input.
        prevRead.reset();
        prevRead.fd = outRead.fd;
        outRead.fd = -1;
    }
    lastRead.fd = prevRead.fd;
    prevRead.fd = -1;

    // Feed the input and collect the output together, so that neither pipe can fill up
    // and stall the pipeline.
    ::fcntl(stdinWrite.fd, F_SETFL, O_NONBLOCK);
    // A program that exits without reading all of its input must surface as its exit
    // status, not kill the server with SIGPIPE (servers ignore it anyway).
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (input.empty())
        stdinWrite.reset();
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    while (lastRead.fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline is set once, before the loop, so the timeout covers the whole run rather
        // than each poll.
        if (left.count() <= 0) {
            killAll();
            throw std::runtime_error(commands.front().front() + " timed out");
        }
        pollfd fds[2];
        nfds_t n = 0;
        fds[n++] = {lastRead.fd, POLLIN, 0};
        if (stdinWrite.fd >= 0)
            fds[n++] = {stdinWrite.fd, POLLOUT, 0};
        const int r = ::poll(fds, n, static_cast<int>(left.count()));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            killAll();
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        // POLLERR and POLLHUP also lead to a write. A reader that has gone then shows up as a
        // failed write, and the input end is closed instead of being polled forever.
        if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = ::write(stdinWrite.fd, input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<std::size_t>(w);
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                stdinWrite.reset(); // the first program stopped reading; its exit status tells
            else if (written == input.size())
                stdinWrite.reset();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::read(lastRead.fd, buf, sizeof buf);
            if (got > 0)
                output.append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                lastRead.reset();
        }
    }
    // If the output ended before all input was written, closing here gives the first program
    // end-of-file before the waits below.
    stdinWrite.reset();

    bool ok = true;
    std::string failed;
    // Children are reaped in pipeline order. A child killed by a signal counts as a failure, and
    // only the first failing command is named in the exception.
    for (std::size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        while (::waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ok = false;
            if (failed.empty())
                failed = commands[i].front();
        }
    }
    pids.clear();
    if (!ok)
        throw std::runtime_error(failed + " failed");
    return output;
}

} // namespace qserver
