/*
 * Copies Qt's log messages into a size-limited file and a ring in memory, then passes them on to
 * the handler installed before. install opens the file and resets the ring before it puts handler
 * in place; all three of install, handler and uninstall change one shared State under its mutex.
 * The crash functions take no lock: crashDescriptor reads an atomic, and writeLastLines sends the
 * ring out through writeAll.
 */
#include "Platform/LogFile.h"

#include "Platform/AppPaths.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace zn {

namespace {

// The last lines logged, kept for a crash trace: a fixed ring, read by a signal handler without
// the lock (a line being written at that moment may come out torn).
struct Tail {
    static constexpr std::size_t kBytes = 8192;
    char ring[kBytes] = {};
    std::size_t end = 0;
    bool wrapped = false;

    void append(const char* data, std::size_t size)
    {
        // Of a block this large only the last 8191 bytes are kept: with 10000, the first 1809 are
        // skipped.
        if (size >= kBytes) {
            data += size - kBytes + 1;
            size = kBytes - 1;
        }
        // With end at 8000, 300 bytes split into 192 up to the ring's edge and 108 at its start,
        // and end becomes 108.
        const std::size_t first = std::min(size, kBytes - end);
        std::memcpy(ring + end, data, first);
        std::memcpy(ring, data + first, size - first);
        if (end + size >= kBytes)
            wrapped = true;
        end = (end + size) % kBytes;
    }
};

struct State {
    std::mutex mutex; // guards every field but crashFd
    QFile file;
    qint64 maxBytes = LogFile::kDefaultMaxBytes;
    qint64 written = 0;
    QtMessageHandler previous = nullptr;
    Tail tail;
    // Shares the file's offset, so a trace comes after the last line written.
    std::atomic<int> crashFd{-1};
};

State& state()
{
    static State s;
    return s;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "";
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    State& s = state();
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard lock(s.mutex);
        previous = s.previous;
        if (s.file.isOpen()) {
            const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                                    levelName(type) + ' ' + message.toUtf8() + '\n';
            s.tail.append(line.constData(), std::size_t(line.size()));
            // The ring has already taken the line, whether it fits the file or not. With 65500 of
            // 65536 bytes written, a line of 50 is dropped but a later one of 30 still goes in.
            if (s.written + line.size() <= s.maxBytes) {
                s.file.write(line);
                // crashFd bypasses QFile's buffer, so a line left in it would be missing from the
                // file when a trace is written.
                s.file.flush();
                s.written += line.size();
            }
        }
    }
    // Called with the lock released, so a slow handler does not hold up other threads that log.
    if (previous)
        previous(type, context, message);
}

} // namespace

bool LogFile::install(const QString& filePath, qint64 maxBytes)
{
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.file.isOpen())
            s.file.close();
        s.file.setFileName(filePath);
        if (!s.file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
        s.maxBytes = maxBytes;
        s.written = 0;
        s.tail = Tail();
        // A failed duplicate gives -1, which also stands for no descriptor. The new value is in
        // place before the old descriptor is closed.
        const int old = s.crashFd.exchange(::fcntl(s.file.handle(), F_DUPFD_CLOEXEC, 0));
        if (old >= 0)
            ::close(old);
    }
    QtMessageHandler previous = qInstallMessageHandler(handler);
    // On a second install Qt returns this same handler; storing it as previous would make it call
    // itself without end.
    if (previous != handler) {
        std::lock_guard lock(s.mutex);
        s.previous = previous;
    }
    return true;
}

void LogFile::uninstall()
{
    State& s = state();
    QtMessageHandler previous;
    {
        std::lock_guard lock(s.mutex);
        s.file.close();
        const int old = s.crashFd.exchange(-1);
        if (old >= 0)
            ::close(old);
        previous = s.previous;
        s.previous = nullptr;
    }
    qInstallMessageHandler(previous);
}

int LogFile::crashDescriptor()
{
    return state().crashFd.load();
}

void LogFile::writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again. A short write moves on by n; any other failure drops the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= std::size_t(n);
    }
}

// Must not take the mutex: the thread that crashed may be holding it, and the signal handler would
// then wait forever.
void LogFile::writeLastLines(int fd)
{
    const Tail& tail = state().tail;
    auto put = [fd](const char* data, std::size_t size) { writeAll(fd, data, size); };
    const std::size_t end = tail.end;
    if (tail.wrapped) {
        // The oldest line is cut; start at the first whole one.
        const char* from = tail.ring + end;
        std::size_t size = Tail::kBytes - end;
        const void* newline = std::memchr(from, '\n', size);
        if (newline) {
            size -= std::size_t(static_cast<const char*>(newline) + 1 - from);
            from = static_cast<const char*>(newline) + 1;
            put(from, size);
            put(tail.ring, end);
            return;
        }
        // The cut line runs past the ring's edge, so its newline is looked for from the ring's
        // start up to end. If there is none there either, nothing is written.
        const void* inHead = std::memchr(tail.ring, '\n', end);
        if (inHead) {
            const std::size_t skip = std::size_t(static_cast<const char*>(inHead) + 1 - tail.ring);
            put(tail.ring + skip, end - skip);
        }
        return;
    }
    put(tail.ring, end);
}

QString LogFile::defaultPath()
{
    return AppPaths::applicationSupport() + QStringLiteral("/Zarnel.log");
}

} // namespace zn
