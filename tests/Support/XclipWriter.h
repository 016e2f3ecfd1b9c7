#pragma once

// Data another program leaves on the X clipboard: xclip serves it until it is taken.

#include "Support/TestUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

#include <functional>

namespace zn::test {

class XclipWriter {
public:
    XclipWriter() = default;
    XclipWriter(const XclipWriter&) = delete;
    XclipWriter& operator=(const XclipWriter&) = delete;
    ~XclipWriter()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("done")); // the writer loses the selection
        stop();
    }

    // False when xclip is missing or the data never reached the clipboard; arrived tells when
    // it has.
    bool write(const QByteArray& data, const char* type, const std::function<bool(const QMimeData*)>& arrived)
    {
        const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
        if (xclip.isEmpty())
            return false;
        QGuiApplication::clipboard()->setText(QStringLiteral("ours")); // nothing of an earlier writer stays
        stop();
        // -quiet keeps xclip in the foreground, serving the selection until it is taken.
        m_process.start(xclip, {"-quiet", "-selection", "clipboard", "-t", type, "-i"});
        if (!m_process.waitForStarted(5000))
            return false;
        m_process.write(data);
        m_process.closeWriteChannel();
        return runUntil([&] {
            const QMimeData* d = QGuiApplication::clipboard()->mimeData();
            return d && arrived(d);
        });
    }

private:
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    QProcess m_process;
};

} // namespace zn::test
