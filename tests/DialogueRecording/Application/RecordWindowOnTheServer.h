#pragma once

#include "RecordWindowInTheApplication.h"
#include "Support/AudioServer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zn::test {

// The test server's process, found by the socket it serves (scripts/with-audio-server names it in
// PULSE_SERVER); 0 when there is none.
inline pid_t soundServerProcess()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (!server.startsWith("unix:"))
        return 0;
    const QByteArray socket = "socket=" + server.mid(5);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (!arguments.isEmpty() && arguments.first().endsWith("pulseaudio") &&
            std::any_of(arguments.begin(), arguments.end(), [&](const QByteArray& a) { return a.contains(socket); }))
            return pid;
    }
    return 0;
}

// The alerts asked from the from'th on, title and text each, for a failure's message.
inline std::string alertsFrom(const std::vector<AlertRequest>& requests, size_t from)
{
    std::string text;
    for (size_t i = from; i < requests.size(); ++i)
        text += " [" + requests[i].title.toStdString() + ": " + requests[i].message.toStdString() + "]";
    return text;
}

// Holds the sound server still, as a loaded machine does now and then; it runs again at the
// latest when this goes.
class HeldServer {
public:
    explicit HeldServer(pid_t server) : m_server(server) { }
    ~HeldServer() { release(); }
    void hold() { m_held = m_server > 0 && ::kill(m_server, SIGSTOP) == 0; }
    void release()
    {
        if (std::exchange(m_held, false))
            ::kill(m_server, SIGCONT);
    }

private:
    pid_t m_server;
    bool m_held = false;
};

// The launched application with its Record window open, on the test audio server; a fixture
// opens it as options() says.
class RecordWindowOnTheServer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testMicrophone())
            GTEST_SKIP() << kNoAudioServer;
        ZN_REQUIRE_TOOL("ffmpeg");
        const std::optional<QString> failed = booth.open(options());
        ASSERT_FALSE(failed) << failed->toStdString();
    }
    virtual RecordWindowInTheApplication::Options options() const { return {}; }

    RecordWindowInTheApplication booth;
};

} // namespace zn::test
