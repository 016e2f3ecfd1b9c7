/*
 * Puts itself in place of Qt's message handler and keeps the text of each message for a test to
 * search, until its destructor brings the earlier handler back.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace zn::test {

// Collects every log line (debug to fatal) while it lives, from any thread, and passes nothing
// on. One at a time.
class LogCapture {
public:
    LogCapture()
    {
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        current() = this;
    }
    ~LogCapture()
    {
        // Done before current() is cleared, since messages reaching this handler without a capture
        // are dropped.
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // One string of all lines, so contains() also finds a fragment that spans two messages.
    QString text() const { return lines().join(u'\n'); }
    bool contains(const QString& fragment) const { return text().contains(fragment); }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        // The handler is a plain function without an object, hence the static pointer.
        if (LogCapture* capture = current()) {
            std::lock_guard lock(capture->m_mutex);
            capture->m_lines.append(message);
        }
    }

    mutable std::mutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace zn::test
