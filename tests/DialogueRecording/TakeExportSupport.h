/*
 * Sets up a document on temporary storage and gives tests the steps to fill it: scenes first, then
 * lines in them, then take files named after the uuids that addLine() returns. run() starts an
 * export task and turns its completion callback into a plain return value by running events until
 * it comes. python() lets a test read the exported file with code other than the exporter's.
 */
#pragma once

// A project document with scenes, lines and a recording folder of take files, for the export
// tests.

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {

class TakeExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    ObjectContext& context() { return *document.managedObjectContext(); }

    ZNScene* addScene(double start)
    {
        auto* scene = context().insert<ZNScene>();
        scene->setProject(document.project());
        scene->setStart(start);
        return scene;
    }
    // The new line's uuid.
    QString addLine(ZNScene* scene, const QString& character, double start)
    {
        ZNCharacter* who =
            character.isEmpty() ? nullptr : ZNCharacter::findOrCreateCharacterWithName(character, &context());
        ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(who, scene, start, QString());
        EXPECT_TRUE(line && line->uuid());
        // A failed insert is reported above and gives an empty uuid, so the test goes on without a
        // null pointer.
        return line ? line->uuid().value_or(QString()) : QString();
    }
    // A file of the recording folder with the given bytes.
    QString put(const QString& name, const QByteArray& bytes = QByteArrayLiteral("take"))
    {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        // Opening for writing empties a file already there under this name. The bytes are flushed
        // when the QFile goes out of scope on return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static void mark(QVariantMap& table, const QString& uuid, const QString& name, bool selected)
    {
        // toMap() gives a copy, empty for a new uuid, so the changed map has to be put back. Marks
        // made earlier for other files of the line are kept.
        QVariantMap line = table.value(uuid).toMap();
        line.insert(name, QVariantMap{{QStringLiteral("selected"), selected}});
        table.insert(uuid, line);
    }

    template <typename Task> std::pair<bool, ZNError> run(std::shared_ptr<Task> task)
    {
        std::pair<bool, ZNError> result;
        bool done = false;
        task->setCompletionBlock([&](bool ok, const ZNError& error) {
            done = true;
            result = {ok, error};
        });
        task->start();
        EXPECT_TRUE(runUntil([&] { return done; }, 60000));
        drainEvents();
        return result;
    }

    // The order of these members matters: folder and defaults take their paths from dir, and
    // document holds a pointer to defaults, so it must be built last and destroyed first.
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Recordings"));
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
};

// Runs Debian's python3 with the script and arguments; its standard output, or "<failed: …>".
inline QString python(const QString& script, const QStringList& arguments)
{
    QProcess process;
    // With -c, Python puts the first of the arguments in sys.argv[1].
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace zn::test
