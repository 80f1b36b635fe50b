/*
 * Starts a program with fork and execv, feeds its input and collects its output through pipes, and
 * turns its end into one status number. Both public run functions go through runChild, which pumps
 * the pipes until all are closed, joins the optional watcher thread and only then collects the
 * child. The signalling helpers can be called from that watcher: they look at the child without
 * collecting it, so its process id stays taken until runChild is done with it.
 */
#include "support/RunProgram.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace tw6::test {

// With WNOHANG, waitid also returns 0 when nothing has ended yet; info starts zeroed, so si_pid
// then differs from pid and the answer is false. A failing waitid, as for a child already
// collected, counts as ended.
bool childEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT: the child stays to be collected by runProgram.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

pid_t goneProcess() {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    // Collecting the child is what frees its id; until then it would remain as a zombie and kill
    // would still find it.
    if (gone > 0) waitpid(gone, nullptr, 0);
    return gone;
}

bool signalWhen(pid_t pid, const std::function<bool()>& sign, int sig, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The sign is looked at before the child's end and the deadline, so it gets at least one look
    // even with a timeout of zero.
    while (!sign()) {
        if (childEnded(pid) || std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGSTOP);
    // A stopped child cannot move past the sign; it is checked again because
    // the child may have passed it between the look and the stop.
    const bool holds = sign();
    // For a signal the child can handle, delivery waits until SIGCONT, so the child meets it at
    // the point where it was stopped.
    if (holds) kill(pid, sig);
    // Sent whether or not the sign held: a child left stopped would keep its pipes open, and
    // runChild would wait on them without end.
    kill(pid, SIGCONT);
    return holds;
}

namespace {

// runProgram's work; with `lost`, standard output goes there instead of to
// the parent.
ProgramRun runChild(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const std::string& workDir, const WhileRunning& whileRunning, const LostOutput* lost) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these descriptors out of the new program, while the copies dup2 makes on 0,
    // 1 and 2 survive execv. Without it the child would hold the write end of its own input and
    // never read end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The reader is gone before the child starts, so that its first write
    // already finds it gone.
    int readerGone[2] = {-1, -1};
    if (lost != nullptr && *lost == LostOutput::ReaderGone) {
        if (pipe2(readerGone, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        close(readerGone[0]);
    }
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only once argStore is complete, since a later push_back could move
    // the strings and leave argv dangling.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // From here the child leaves only through execv or _exit, which skips the parent's exit
    // handlers and unflushed stdio buffers. Status 126 means the setup failed, 127 that the
    // program could not be executed.
    if (pid == 0) {
        dup2(in[0], 0);
        if (lost == nullptr) {
            dup2(out[1], 1);
        } else if (*lost == LostOutput::FullDevice) {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, 1) < 0) _exit(126);
        } else if (*lost == LostOutput::Closed) {
            close(1);
        } else {
            dup2(readerGone[1], 1);
        }
        dup2(err[1], 2);
        // The folder changes before execv, so a relative program path is resolved against workDir.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops its copies of the child's ends; while it held a write end of out or err,
    // reading them would never reach end of file. With lost output, out reaches it as soon as the
    // child has executed, so run.out stays empty.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (readerGone[1] >= 0) close(readerGone[1]);
    std::thread watcher;
    // Capturing whileRunning by reference is sound because the thread is joined before this
    // function returns.
    if (whileRunning) watcher = std::thread([&whileRunning, pid] { whileRunning(pid); });

    // A child that stops reading early must not kill the test with SIGPIPE.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // Set after fork, because an ignored signal stays ignored across execv and the program would
    // otherwise run without its normal SIGPIPE behaviour.
    sigaction(SIGPIPE, &ignore, &previous);

    ProgramRun run;
    std::size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[1 << 16];
    while (outOpen || errOpen || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        // Only open descriptors are polled, packed from index 0. With out closed, err takes slot 0
        // and the input slot 1, while outIdx stays -1 and drain skips it.
        if (outOpen) fds[outIdx = n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[errIdx = n++] = {err[0], POLLIN, 0};
        if (inFd >= 0) fds[inIdx = n++] = {inFd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [&](int idx, int fd, std::string& into, bool& open) {
            // Any event leads to a read, not just POLLIN: a hang-up is reported as POLLHUP, and
            // the read returning 0 is what closes the stream.
            if (idx < 0 || fds[idx].revents == 0) return;
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                open = false;
            }
        };
        drain(outIdx, out[0], run.out, outOpen);
        drain(errIdx, err[0], run.err, errOpen);
        if (inIdx >= 0 && fds[inIdx].revents != 0) {
            const ssize_t put = write(inFd, input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            // A failed write, such as EPIPE from a child that stopped reading, counts the rest as
            // written so that the input is closed below and the loop can end.
            if (put < 0 && errno != EINTR) written = input.size();
            if (written >= input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    sigaction(SIGPIPE, &previous, nullptr);
    // Joined before waitpid: while the child is uncollected its id cannot pass to another process,
    // so a late signal from the watcher cannot hit a stranger.
    if (watcher.joinable()) watcher.join();

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL, signal 9, gives 137, apart from the plain exit codes 0 to 127.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const std::string& workDir, const WhileRunning& whileRunning) {
    return runChild(program, args, input, workDir, whileRunning, nullptr);
}

ProgramRun runProgramLosingOutput(const std::string& program, const std::vector<std::string>& args,
                                  LostOutput where, const std::string& input) {
    return runChild(program, args, input, {}, {}, &where);
}

}  // namespace tw6::test
