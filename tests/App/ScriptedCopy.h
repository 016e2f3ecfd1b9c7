#pragma once

// The application started as another copy on a project (zn_scripted_copy, ScriptedCopyMain.cpp):
// a process of its own with a home of its own, told what to do on its input, heard on its output.

#include "QuitWhileWorking.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace zn::test {

class ScriptedCopy {
public:
    explicit ScriptedCopy(const QString& project)
    {
        m_process.setProcessEnvironment(freshHomeEnvironment(m_home));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ZN_SCRIPTED_COPY_PATH), {project});
        m_process.waitForStarted(30000);
    }
    ~ScriptedCopy()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send(QStringLiteral("quit"));
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    ScriptedCopy(const ScriptedCopy&) = delete;
    ScriptedCopy& operator=(const ScriptedCopy&) = delete;

    void send(const QString& command)
    {
        m_process.write((command + u'\n').toUtf8());
        m_process.waitForBytesWritten(10000);
    }
    // Waits, keeping this process's own events going, for a line of its output that starts with
    // prefix and was not taken before; the line, or empty when none came in time.
    QString take(const QString& prefix, int limitMs = 60000)
    {
        const QDeadlineTimer deadline(limitMs);
        while (true) {
            read();
            for (qsizetype i = 0; i < m_untaken.size(); ++i) {
                if (m_untaken[i].startsWith(prefix))
                    return m_untaken.takeAt(i);
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            m_process.waitForReadyRead(20);
        }
    }
    // Sends a command and waits for its answer.
    QString ask(const QString& command, const QString& answerPrefix)
    {
        send(command);
        return take(answerPrefix);
    }
    // Every line so far, for failure messages.
    std::string output()
    {
        read();
        return m_output.toStdString();
    }

private:
    void read()
    {
        m_partial += QString::fromUtf8(m_process.readAllStandardOutput());
        for (qsizetype end = m_partial.indexOf(u'\n'); end >= 0; end = m_partial.indexOf(u'\n')) {
            m_untaken << m_partial.left(end);
            m_output += m_partial.left(end + 1);
            m_partial.remove(0, end + 1);
        }
    }

    QTemporaryDir m_home;
    QProcess m_process;
    QString m_output;
    QString m_partial;
    QStringList m_untaken;
};

} // namespace zn::test
