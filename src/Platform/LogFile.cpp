#include "Platform/LogFile.h"

#include "Platform/AppPaths.h"

#include <QDateTime>
#include <QFile>

#include <mutex>

namespace zn {

namespace {

struct State {
    std::mutex mutex; // guards every field
    QFile file;
    qint64 maxBytes = LogFile::kDefaultMaxBytes;
    qint64 written = 0;
    QtMessageHandler previous = nullptr;
};

State& state()
{
    static State s;
    return s;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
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
            const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' '
                + levelName(type) + ' ' + message.toUtf8() + '\n';
            if (s.written + line.size() <= s.maxBytes) {
                s.file.write(line);
                s.file.flush();
                s.written += line.size();
            }
        }
    }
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
    }
    QtMessageHandler previous = qInstallMessageHandler(handler);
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
        previous = s.previous;
        s.previous = nullptr;
    }
    qInstallMessageHandler(previous);
}

QString LogFile::defaultPath()
{
    return AppPaths::applicationSupport() + QStringLiteral("/Zarnel.log");
}

} // namespace zn
