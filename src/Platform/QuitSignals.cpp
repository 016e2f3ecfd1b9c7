#include "Platform/QuitSignals.h"

#include "Platform/PlatformLog.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace zn {

namespace {

constexpr std::array kQuitSignals{SIGTERM, SIGINT, SIGHUP};

// The handler may only write: the byte wakes the main thread's notifier. -1 while no one listens.
int g_quitWriteEnd = -1;
int g_quitReadEnd = -1;

void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_quitWriteEnd, &byte, 1);
    errno = saved;
}

void setQuitHandler(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), m_quit(std::move(quit))
{
    if (g_quitWriteEnd >= 0) {
        qCWarning(lcPlatform, "The quit signals are already taken.");
        return;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        qCWarning(lcPlatform, "The quit signals cannot be taken: %s", strerror(errno));
        return;
    }
    g_quitReadEnd = ends[0];
    g_quitWriteEnd = ends[1];
    m_notifier = new QSocketNotifier(g_quitReadEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        bool asked = false;
        while (::read(g_quitReadEnd, bytes, sizeof bytes) > 0)
            asked = true;
        // A quit under way (its save review up) is the answer to every signal that comes meanwhile;
        // a second review on top of it would quit behind the first one's back.
        if (!asked || m_quitting || !m_quit)
            return;
        m_quitting = true;
        m_quit();
        m_quitting = false;
    });
    setQuitHandler(onQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    setQuitHandler(SIG_DFL);
    delete m_notifier;
    ::close(g_quitWriteEnd);
    ::close(g_quitReadEnd);
    g_quitWriteEnd = g_quitReadEnd = -1;
}

} // namespace zn
