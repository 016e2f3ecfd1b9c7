// The built application, started as a user would with a fresh home, asked to end by the session
// (SIGTERM) while a long import runs: it ends as its Quit does, soon, and loses nothing.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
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

namespace {

// Every uuid of the value given a suffix of its own, so that copies of a scene differ.
QJsonValue withUuidSuffix(const QJsonValue& value, const QString& suffix)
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
QByteArray largeProjectData()
{
    QFile golden(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/project-data-golden.json"));
    if (!golden.open(QIODevice::ReadOnly))
        return {};
    QJsonObject data = QJsonDocument::fromJson(golden.readAll()).object();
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

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(QuitWhileWorking, TheSessionsEndDuringAnImportQuitsSoonAndLosesNothing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString source = home.filePath(QStringLiteral("large-project-data.json"));
    const QByteArray data = largeProjectData();
    ASSERT_FALSE(data.isEmpty());
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("ZN_TEST_DEFAULTS_DIR"), home.filePath(QStringLiteral("defaults")));
    // A window system of its own, whatever display the test has.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString log = home.filePath(QStringLiteral(".local/share/oltodigital/Zarnel/Zarnel.log"));

    QProcess zarnel;
    zarnel.setProcessEnvironment(environment);
    zarnel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zarnel.setStandardOutputFile(QProcess::nullDevice());
    zarnel.start(QStringLiteral(ZN_APPLICATION_PATH), {source});
    ASSERT_TRUE(zarnel.waitForStarted(30000));
    QElapsedTimer waited;
    waited.start();
    while (!readAll(log).contains(QLatin1String("Task started")) && zarnel.state() == QProcess::Running &&
           waited.elapsed() < 120000)
        QThread::msleep(20);
    ASSERT_TRUE(readAll(log).contains(QLatin1String("Task started"))) << readAll(log).toStdString();

    ::kill(pid_t(zarnel.processId()), SIGTERM);
    QElapsedTimer quitting;
    quitting.start();
    // Far above what quitting takes, below the 30 s the application's end would wait for a task.
    const bool ended = zarnel.waitForFinished(20000);
    const qint64 took = quitting.elapsed();
    if (!ended) {
        zarnel.kill();
        zarnel.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "still running 20 s after it was asked to quit";
    RecordProperty("quit_ms", int(took));
    std::printf("Quit took %lld ms\n", static_cast<long long>(took));
    EXPECT_EQ(zarnel.exitStatus(), QProcess::NormalExit) << "ended by the signal, not by quitting";
    EXPECT_EQ(zarnel.exitCode(), 0);
    const QString written = readAll(log);
    EXPECT_TRUE(written.contains(QLatin1String("Document Closing"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QLatin1String("Task ended\n"))) << "the import ended before the quit came";
    QFile after(source);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == data) << "the imported file changed";
}

} // namespace
