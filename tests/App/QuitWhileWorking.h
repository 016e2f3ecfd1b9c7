#pragma once

// The built application, started as a user would with a fresh home on a project file large
// enough that its import takes a while, and asked to end by the session (SIGTERM) once the
// import has started: for the test that it quits and loses nothing, and the benchmark that
// measures how soon.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <optional>

namespace zn::test {

// Every uuid of the value given a suffix of its own, so that copies of a scene differ.
inline QJsonValue withUuidSuffix(const QJsonValue& value, const QString& suffix)
{
    if (value.isArray()) {
        QJsonArray copy;
        for (const QJsonValue& item : value.toArray())
            copy.append(withUuidSuffix(item, suffix));
        return copy;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        *it = it.key() == QLatin1String("uuid") ? QJsonValue(it->toString() + suffix) : withUuidSuffix(*it, suffix);
    return object;
}

// The project data of the fixture with its scenes copied until an import of it takes a while.
inline QByteArray largeProjectData(const QString& golden)
{
    QFile file(golden);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject data = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray scenes = data.value(QStringLiteral("scenes")).toArray();
    QJsonArray copies;
    for (int copy = 0; copy < 400; ++copy) {
        for (const QJsonValue& scene : scenes) {
            QJsonObject s = withUuidSuffix(scene, QStringLiteral("-%1").arg(copy)).toObject();
            QJsonArray lines;
            const QJsonArray children = s.value(QStringLiteral("children")).toArray();
            for (int line = 0; line < 25; ++line)
                for (const QJsonValue& child : children)
                    lines.append(withUuidSuffix(child, QStringLiteral("-%1").arg(line)));
            s.insert(QStringLiteral("children"), lines);
            copies.append(s);
        }
    }
    data.insert(QStringLiteral("scenes"), copies);
    return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

inline QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the application is started with as a user starts it with a home of its own (home), in a
// window system of its own whatever display the caller has.
inline QProcessEnvironment freshHomeEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("ZN_TEST_DEFAULTS_DIR"), home.filePath(QStringLiteral("defaults")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// One run: the application started on `source` in a fresh home, told to end once its import
// has started, and waited for at most `patience` ms.
class QuitWhileImporting {
public:
    struct Quit {
        bool started = false; // the import had started when the signal came
        bool ended = false; // within the patience
        qint64 milliseconds = 0; // from the signal to the end
        QProcess::ExitStatus status = QProcess::CrashExit;
        int code = -1;
        QString log;
    };

    static Quit run(const QString& application, const QString& source, int patience)
    {
        QTemporaryDir home;
        Quit quit;
        if (!home.isValid())
            return quit;
        const QString log = home.filePath(QStringLiteral(".local/share/oltodigital/Zarnel/Zarnel.log"));

        QProcess zarnel;
        zarnel.setProcessEnvironment(freshHomeEnvironment(home));
        zarnel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        zarnel.setStandardOutputFile(QProcess::nullDevice());
        zarnel.start(application, {source});
        if (!zarnel.waitForStarted(30000))
            return quit;
        QElapsedTimer waited;
        waited.start();
        while (!readAll(log).contains(QLatin1String("Task started")) && zarnel.state() == QProcess::Running &&
               waited.elapsed() < 120000)
            QThread::msleep(20);
        quit.started = readAll(log).contains(QLatin1String("Task started"));
        ::kill(pid_t(zarnel.processId()), SIGTERM);
        QElapsedTimer quitting;
        quitting.start();
        quit.ended = zarnel.waitForFinished(patience);
        quit.milliseconds = quitting.elapsed();
        if (!quit.ended) {
            zarnel.kill();
            zarnel.waitForFinished(10000);
        }
        quit.status = zarnel.exitStatus();
        quit.code = zarnel.exitCode();
        quit.log = readAll(log);
        return quit;
    }
};

} // namespace zn::test
