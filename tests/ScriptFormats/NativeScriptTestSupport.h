/*
 * Runs real script import and export tasks on a project document that lives in a temporary
 * directory, and reads the resulting script back as plain values. A test either builds its script
 * with scenes and lines or imports bytes, which go to a file first because the tasks work on
 * paths. Both directions pass through one runner that turns the asynchronous completion into a
 * returned result. The readers take their document as a parameter, so a test can compare the
 * fixture's script with that of a second document.
 */
#pragma once

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNTextExportTask.h"
#include "ScriptFormats/ZNTextImportTask.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace zn::test {

// A project document with helpers to build a script, run import and export tasks on it and read
// the script back.
class NativeScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The members, the document included, are already constructed here, so events they queued
        // are handled before the project is created.
        drainEvents();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
    }

    ObjectContext& context() { return *document.managedObjectContext(); }
    ZNProject& project() { return *document.project(); }

    struct Result {
        bool ok = false;
        ZNError error;
    };
    // Blocks until the task reports back. One that stays silent for the whole wait fails the test
    // and yields the default Result, with ok false. The completion block writes to locals of this
    // call, so it must fire while the wait lasts.
    template <typename Task> Result run(std::shared_ptr<Task> task)
    {
        Result r;
        bool done = false;
        // Set before start, so that a task finishing inside start is noticed too.
        task->setCompletionBlock([&](bool ok, const ZNError& error) {
            done = true;
            r = {ok, error};
        });
        task->start();
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        drainEvents();
        return r;
    }

    // The counter gives repeated imports in one test their own files, in-1.txt and then in-2.txt.
    // The QFile closes on return, so the bytes are on disk before a task opens the path.
    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("in-%1.txt").arg(++m_files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    Result import(const QByteArray& bytes)
    {
        auto task = std::make_shared<ZNTextImportTask>(&document);
        task->setURL(write(bytes));
        return run(task);
    }

    QString exportText(std::vector<ObjectId> characters)
    {
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        auto task = std::make_shared<ZNTextExportTask>(&document);
        task->setURL(path);
        task->setCharacterObjectIDs(std::move(characters));
        EXPECT_TRUE(run(task).ok);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    std::vector<ObjectId> everyCharacter()
    {
        std::vector<ObjectId> ids;
        for (const ZNCharacter* c : context().fetch<ZNCharacter>())
            ids.push_back(c->objectId());
        return ids;
    }

    // The position in texts picks the language: 0 is English, 1 is French, and more than two
    // entries are not allowed. A null string leaves that language without a spoken line, while an
    // empty one still creates it: {QString(), "Bonjour"} gives a French line alone. An empty
    // character name makes a line without a character.
    ZNFilmedLine* addLine(ZNScene* scene, const QString& character, double start, double duration,
                          const QStringList& texts)
    {
        ZNCharacter* who =
            character.isEmpty() ? nullptr : ZNCharacter::findOrCreateCharacterWithName(character, &context());
        auto* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(who, scene, start, texts.value(0));
        const std::vector<ZNLanguage*> languages = {ZNLanguage::languageWithCode(QStringLiteral("en"), &context()),
                                                    ZNLanguage::languageWithCode(QStringLiteral("fr"), &context())};
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (!texts[i].isNull())
                ZNSpokenLine::spokenLine(texts[i], line, duration, languages[std::size_t(i)]);
        return line;
    }

    ZNScene* addScene(const QString& name, double start)
    {
        auto* scene = context().insert<ZNScene>();
        scene->setProject(&project());
        scene->setName(name);
        scene->setStart(start);
        return scene;
    }

    // The filmed lines in time order with their character, start, length and texts.
    struct Line {
        QString character;
        // NaN stands for an unset start or duration. It equals nothing, itself included, so a
        // comparison with an expected number fails.
        double start;
        double duration;
        QStringList texts;
    };
    std::vector<Line> lines() { return linesOf(document); }
    static std::vector<Line> linesOf(Document& from)
    {
        std::vector<Line> out;
        std::vector<ZNLanguage*> languages = from.managedObjectContext()->fetch<ZNLanguage>();
        // Moves the default language to the front and keeps the fetched order among the others, so
        // texts[0] belongs to the default language.
        std::stable_sort(languages.begin(), languages.end(), [](auto* a, auto* b) {
            return a->isDefault().value_or(false) && !b->isDefault().value_or(false);
        });
        for (ZNScene* scene : from.project()->allSortedScenes()) {
            for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
                Line l{line->character() ? line->character()->name().value_or(QString()) : QString(),
                       line->start().value_or(NAN),
                       line->duration().value_or(NAN),
                       {}};
                for (ZNLanguage* language : languages) {
                    const ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
                    l.texts << (spoken ? spoken->scriptText() : QStringLiteral("<none>"));
                }
                out.push_back(l);
            }
        }
        return out;
    }
    QStringList sceneNames() { return sceneNamesOf(document); }
    static QStringList sceneNamesOf(Document& from)
    {
        QStringList names;
        for (ZNScene* scene : from.project()->allSortedScenes())
            names << scene->scriptText();
        return names;
    }

    // The order of these three members matters: the defaults file lies in dir and the document
    // holds a pointer to defaults. Destruction runs in reverse, so the document goes first.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};

private:
    int m_files = 0;
};

} // namespace zn::test
