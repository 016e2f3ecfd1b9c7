/*
 * Reports a fatal signal to the log file's descriptor, then hands the signal on. install()
 * registers one handler for the listed signals and keeps the action each had before. The handler
 * writes its report, finds the saved action by the signal's position in the list, and either calls
 * it or lets the default action end the process. Text is built in stack buffers and written
 * straight out, since the crash may have struck inside the allocator.
 */
#include "Platform/CrashTrace.h"

#include "Platform/LogFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <unistd.h>

namespace zn {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
// Parallel to kSignals: entry i holds the action kSignals[i] had before install(), which the
// handler reads to pass the signal on.
struct sigaction previousActions[kSignalCount];
// A stack overflow leaves no room on the thread's own stack for the handler.
alignas(16) char alternateStack[64 * 1024];

void put(int fd, const char* text)
{
    LogFile::writeAll(fd, text, std::strlen(text));
}

// Fills the buffer from its end, because the lowest digit comes out first: 26 in base 16 gives a,
// then 1 before it, so "1a". A 64-bit value needs at most 20 digits in base 10, so 32 characters
// are enough for bases 10 and 16; base 2 would need up to 64.
void putNumber(int fd, unsigned long long value, unsigned base)
{
    char digits[32];
    char* at = digits + sizeof digits;
    *--at = 0;
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    put(fd, at);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

void onFatalSignal(int signal, siginfo_t* info, void* ucontext)
{
    const int savedErrno = errno;
    const int fd = LogFile::crashDescriptor();
    if (fd >= 0) {
        put(fd, "\n*** Fatal signal ");
        putNumber(fd, unsigned(signal), 10);
        put(fd, " (");
        put(fd, signalName(signal));
        put(fd, ")");
        // An abort is raised on purpose, so there is no faulting address to show.
        if (info && signal != SIGABRT) {
            put(fd, " at address 0x");
            putNumber(fd, reinterpret_cast<unsigned long long>(info->si_addr), 16);
        }
        put(fd, ", process ");
        putNumber(fd, unsigned(::getpid()), 10);
        put(fd, "\nBacktrace:\n");
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        put(fd, "Last log lines:\n");
        LogFile::writeLastLines(fd);
        put(fd, "*** End of trace\n");
        ::fsync(fd);
    }
    int index = 0;
    while (index < kSignalCount && kSignals[index] != signal)
        ++index;
    const struct sigaction& previous = previousActions[index];
    errno = savedErrno;
    // The earlier action is put back before its handler runs, so a further signal of this kind
    // goes to that handler and not here again.
    if (index < kSignalCount && (previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        ::sigaction(signal, &previous, nullptr);
        previous.sa_sigaction(signal, info, ucontext);
        return;
    }
    if (index < kSignalCount && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
        previous.sa_handler) {
        ::sigaction(signal, &previous, nullptr);
        previous.sa_handler(signal);
        return;
    }
    // The default action ends the process: at once for a signal sent, on return for a fault.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void CrashTrace::install()
{
    // The first backtrace loads the unwinder, which allocates: not in the handler.
    void* warm[1];
    ::backtrace(warm, 1);
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action { };
    action.sa_sigaction = onFatalSignal;
    // SA_SIGINFO selects the three-argument handler, which needs info for the address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction previous { };
        ::sigaction(kSignals[i], &action, &previous);
        // Installed twice, the handler must not call itself.
        if (!((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction == onFatalSignal))
            previousActions[i] = previous;
    }
}

} // namespace zn
