#pragma once

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "Support/LaunchedShell.h"

#include <QAction>
#include <QFile>

#include <gtest/gtest.h>

namespace zn::test {

// The application launched with a new project, for the import and export commands of the script
// and subtitle formats taken through their menus.
class FormatCommandsFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZNScriptFormatCommands::registerMaker();
        ZNDocumentCommands::registerMaker();
        shell.launch();
        trigger("brandNewProjectMenuItem");
        ASSERT_TRUE(runUntil([&] { return shell.current() && shell.current()->document().project(); }, 20000));
    }
    void TearDown() override
    {
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNScriptFormatsExtension));
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNDocumentCommandsExtension));
    }
    void trigger(const char* item)
    {
        shell.app->validateMenuItems();
        QAction* action = shell.app->menuItem(item);
        ASSERT_TRUE(action && action->isEnabled()) << item;
        action->trigger();
    }
    ZNProject* project() { return shell.current()->document().project(); }
    ObjectContext* context() { return shell.current()->document().managedObjectContext(); }
    void clearScript()
    {
        for (ZNScene* scene : project()->allSortedScenes())
            ASSERT_TRUE(context()->deleteObject(scene, nullptr));
        context()->processPendingChanges();
    }
    // The project at that rate from 10:00:00:00, without lines.
    void startAt(float rate, bool drop)
    {
        clearScript();
        project()->setTimeCodeOptionWithFramerate(rate, drop);
        project()->setMasterStartOffsetTimecode(drop ? QStringLiteral("10;00;00;00") : QStringLiteral("10:00:00:00"));
        context()->processPendingChanges();
    }
    // The sheet of that class the main window shows, once it shows one.
    template <class Sheet> Sheet* shownSheet()
    {
        Sheet* shown = nullptr;
        runUntil(
            [&] {
                for (auto* sheet : shell.current()->mainWindow()->findChildren<Sheet*>())
                    if (sheet->isVisible())
                        shown = sheet;
                return shown != nullptr;
            },
            20000);
        return shown;
    }
    // The sheet confirmed as it stands: the labels of the lines it brought, start and end.
    template <class Sheet> QString confirmedLabels(Sheet* sheet)
    {
        sheet->confirmImport();
        EXPECT_TRUE(runUntil([&] { return !labels().isEmpty(); }, 20000));
        drainEvents();
        return labels(true).join(u' ');
    }
    // A scene of ANNA's lines in English, each starting on its label at the project's rate.
    void addLines(const QStringList& labels)
    {
        const ZNTimeCodeOption& option = *project()->timeCodeOption();
        auto* scene = context()->insert<ZNScene>();
        scene->setProject(project());
        scene->setName(QStringLiteral("Reel 1"));
        scene->setStart(*option.timeCodeStringToTimeInterval(labels.front()));
        ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("ANNA"), context());
        ZNLanguage* english = ZNLanguage::languageWithCode(QStringLiteral("en"), context());
        for (const QString& label : labels) {
            const double start = *option.timeCodeStringToTimeInterval(label);
            auto* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(anna, scene, start, label);
            ZNSpokenLine::spokenLine(label, line, 1.5, english);
        }
        context()->processPendingChanges();
    }
    // The file chosen in the open panel of that import, imported until it holds so many lines and
    // undo is recorded again.
    void importThrough(const char* item, const QString& path, qsizetype lines)
    {
        shell.dialogs->enqueueOpen({path});
        trigger(item);
        ASSERT_TRUE(runUntil([&] { return labels().size() == lines; }, 20000));
        ASSERT_TRUE(runUntil([&] { return context()->undoManager()->isUndoRegistrationEnabled(); }, 20000));
        drainEvents();
    }
    // The start label of every line, in time order; with its end label when asked.
    QStringList labels(bool withEnds = false)
    {
        QStringList out;
        for (ZNScene* scene : project()->allSortedScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine())
                out << line->startTimeCode() + (withEnds ? u'-' + line->endTimeCode() : QString());
        return out;
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = shell.dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    LaunchedShell shell;
};

} // namespace zn::test
