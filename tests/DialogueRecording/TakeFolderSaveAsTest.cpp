#include "DialogueRecording/UI/ZNAudioRecordPreferencesViewController.h"
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "Document/Document.h"
#include "Platform/LogFile.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNAppDelegate.h"
#include "DialogueRecording/ZNTakeRecoveryAtOpen.h"
#include "MainWindow/ZNProgressSheet.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProjectModel.h"
#include "RecordingTestSupport.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/PartRegistry.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

const QString kTakeLine = QStringLiteral("F-1");

QString takeName(int i)
{
    return QStringLiteral("F-1_en_2021-03-04_15-05-0%1.wav").arg(i);
}

QByteArray takeBytes(int i)
{
    return QByteArray(3 << 20, char('a' + i)); // a few chunks each
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Tells of every widget shown.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(std::function<void(QObject*)> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            m_shown(watched);
        return false;
    }

private:
    std::function<void(QObject*)> m_shown;
};

// The recording side of a document: its folder by the document's file, its line F-1 selected.
class DocumentRecording final : public ZNLocalRecordingDocument {
public:
    explicit DocumentRecording(Document& document) : m_document(document) { }
    const void* notificationSender() const override { return m_document.notificationObject(); }
    ZNRecordingFolderOwner folderOwner() const override
    {
        return {m_document.projectNameForPrint(), m_document.store().fileURL(), m_document.untitledKey()};
    }
    ZNFilmedLine* currentlySelectedFilmedLine() const override
    {
        return ZNFilmedLine::filmedLineWithUUID(kTakeLine, m_document.store().managedObjectContext());
    }
    bool canSelectPrevLine() const override { return false; }
    void selectPrevLine() override { }
    bool canSelectNextLine() const override { return false; }
    void selectNextLine() override { }
    bool playSelectionForLocalRecording(bool, bool, bool, double) override { return false; }
    void stopTransport() override { }
    void reserveSynchronisedStart(double, std::int64_t, bool) override { }
    double prerollSeconds() const override { return 0.0; }
    double startTimeOffset() const override { return 0.0; }
    void setLocalRecordingMode(bool) override { }
    QWidget* window() const override { return nullptr; }
    void setRecorder(ZNScriptEditRecorder*) override { }
    ZNTaskDocument* taskDocument() const override { return &m_document; }
    Document* znDocument() const override { return &m_document; }

private:
    Document& m_document;
};

// A saved project with takes in its recording folder, open in a document whose window shows the
// real progress sheet; the application's take follower and Save As copier are registered.
class TakeFolderSaveAs : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"),
                            ZNDialogueRecordingFilenameResolver::kUnderCustomRoot);
        defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), root());
        ZNTakeFolderMove::registerFollower();

        ObjectContext context(ZNProjectModel::sharedModel());
        buildFixtureProject(context);
        ZNError error;
        ASSERT_TRUE(context.saveAs(project(), StoreFormat::SQLite, &error)) << error.message.toStdString();
        document = std::make_unique<Document>();
        ASSERT_TRUE(document->readFromURL(project(), &error)) << error.message.toStdString();
        document->findOrCreateProject();
        Document::Hooks hooks;
        hooks.windowForSheet = [this] { return &window; };
        document->setHooks(hooks);
        document->setProgressSheetView(&sheet);
        window.show();

        ASSERT_TRUE(QDir().mkpath(takes(QStringLiteral("Letters"))));
        for (int i = 1; i <= 3; ++i) {
            QFile take(QDir(takes(QStringLiteral("Letters"))).filePath(takeName(i)));
            ASSERT_TRUE(take.open(QIODevice::WriteOnly));
            take.write(takeBytes(i));
        }
        // The whole pass the first take was cut from.
        ASSERT_TRUE(QDir().mkpath(takes(QStringLiteral("Letters/Passes"))));
        QFile pass(QDir(takes(QStringLiteral("Letters/Passes"))).filePath(takeName(1)));
        ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
        pass.write(takeBytes(4));
        ZNTakeBookkeeping table(takes(QStringLiteral("Letters")));
        table.setTable({{kTakeLine, QVariantMap{{takeName(2), QVariantMap{{QStringLiteral("selected"), true}}}}}});
        ASSERT_TRUE(table.save());
    }
    void TearDown() override
    {
        recording.reset();
        if (document)
            document->close();
        document.reset();
        withdrawPart(kZNProjectFileMoveFollower);
        withdrawPart(kZNProjectFileMovePreparer);
        drainEvents();
    }

    // The document's Record window, listing the takes of its line.
    ZNLocalRecordingModeWindowController* openRecordWindow()
    {
        registerRecordingDefaults(UserDefaults::standard());
        recording = std::make_unique<ZNLocalRecordingManager>(std::make_unique<DocumentRecording>(*document),
                                                              *microphone.engine, UserDefaults::standard());
        recording->showLocalRecordingControlPanel();
        return recording->windowManager();
    }

    QString root() const { return home.path() + QStringLiteral("/Takes"); }
    QString takes(const QString& folder) const { return root() + u'/' + folder; }
    QString project() const { return home.path() + QStringLiteral("/Letters.znproj"); }
    QString copy() const { return home.path() + QStringLiteral("/Letters 2.znproj"); }
    // Working folders left beside the recording folders.
    QStringList leftovers() const
    {
        return QDir(root()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral("."));
    }

    ScopedHome home;
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    QWidget window;
    ZNProgressSheet sheet;
    std::unique_ptr<Document> document;
    FakeMicrophoneEngine microphone;
    std::unique_ptr<ZNLocalRecordingManager> recording;
};

// A project opened in the application with takes in its recording folder, kept under a folder of
// the user's choice; its Record window is never opened.
class TakesOfAnOpenProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"),
                            ZNDialogueRecordingFilenameResolver::kUnderCustomRoot);
        defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), home.path() + QStringLiteral("/Takes"));
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        ZNTakeRecoveryAtOpen::install(defaults);
        ZNTakeFolderMove::registerFollower();
        ObjectContext context(ZNProjectModel::sharedModel());
        buildFixtureProject(context);
        ZNError error;
        ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/New")));
        ASSERT_TRUE(context.saveAs(project(), StoreFormat::SQLite, &error)) << error.message.toStdString();
    }
    void TearDown() override
    {
        close();
        withdrawPart(kZNProjectFileMoveFollower);
        withdrawPart(kZNProjectFileMovePreparer);
        ZNEULAManager::setUserDefaults(nullptr);
    }
    void writeTakes(const QString& folder, const QString& owner)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int i = 1; i <= 3; ++i) {
            QFile take(QDir(folder).filePath(takeName(i)));
            ASSERT_TRUE(take.open(QIODevice::WriteOnly));
            take.write(takeBytes(i));
        }
        ZNTakeBookkeeping table(folder);
        table.setTable({{kTakeLine, QVariantMap{{takeName(2), QVariantMap{{QStringLiteral("selected"), true}}}}}});
        table.setFolderIdentity(owner);
        ASSERT_TRUE(table.save());
    }
    void open()
    {
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(home.path() + QStringLiteral("/Zarnel.log"));
        app->setQuitHandler([] {});
        app->launch();
        app->documentController()->openDocumentWithContentsOfURL(project(), true, {});
        ASSERT_TRUE(runUntil([&] { return app->documentController()->currentDocument(); }, 30000));
        drainEvents();
    }
    void close()
    {
        if (app)
            if (ZNControlledDocument* document = app->documentController()->currentDocument())
                document->close();
        app.reset();
        drainEvents();
        LogFile::uninstall();
    }
    // The project window's progress sheet, while it is up.
    QDialog* sheet() const
    {
        ZNControlledDocument* document = app ? app->documentController()->currentDocument() : nullptr;
        QWidget* window = document ? document->mainWindow() : nullptr;
        auto* found = window ? window->findChild<QDialog*>(QStringLiteral("progressSheet")) : nullptr;
        return found && found->isVisible() ? found : nullptr;
    }
    bool holdsTheTakes(const QString& folder) const
    {
        for (int i = 1; i <= 3; ++i)
            if (bytesOf(QDir(folder).filePath(takeName(i))) != takeBytes(i))
                return false;
        return true;
    }
    QString project() const { return home.path() + QStringLiteral("/New/Letters.znproj"); }

    ScopedHome home;
    // The standard ones, which a Save As's copy of the takes reads.
    UserDefaults& defaults = UserDefaults::standard();
    ScriptedAlertService* alerts = nullptr;
    FakeMicrophoneEngine microphone;
    ScopedDocumentExtensionMaker recordingMaker{
        QString::fromLatin1(kZNLocalRecordingExtension), [this](ZNShellDocument& document) {
            return ZNLocalRecordingManager::makeFor(document, *microphone.engine, defaults);
        }};
    std::unique_ptr<ZNAppDelegate> app;
};

} // namespace

// Save As copies the takes behind the progress sheet, whose Cancel gives the Save As up whole:
// no project file, no recording folder and no half copy, the document still on its own file.
// Saved as again, the copy lands whole, whole passes too, with its Keep choices, and the old
// folder keeps its own.
TEST_F(TakeFolderSaveAs, CopiesTheTakesBehindTheProgressSheetAndItsCancelLeavesNothing)
{
    int shownMost = 0;
    QObject::connect(sheet.progressBar(), &QProgressBar::valueChanged,
                     [&shownMost](int value) { shownMost = std::max(shownMost, value); });
    std::optional<std::pair<bool, ZNError>> answer;
    const auto saveAs = [&] {
        answer.reset();
        dialogs->enqueueSave(copy());
        document->store().saveDocumentAs([&answer](bool ok, const ZNError& error) { answer = {ok, error}; });
    };

    // Cancel is pressed on the first turn after the sheet shows, before the copy can report its end.
    bool pressed = false;
    ShowWatcher watcher([&](QObject* shown) {
        if (shown != sheet.progressSheet() || pressed)
            return;
        pressed = true;
        QMetaObject::invokeMethod(
            &window,
            [&] {
                ASSERT_TRUE(sheet.isProgressSheetVisible());
                QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
            },
            Qt::QueuedConnection);
    });
    saveAs();
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 30000));
    EXPECT_TRUE(pressed);
    qApp->removeEventFilter(&watcher);
    EXPECT_FALSE(answer->first);
    EXPECT_EQ(answer->second.code, ZNDocumentStore::kCancelledCode);
    ASSERT_TRUE(runUntil([&] { return !sheet.isProgressSheetVisible(); }));
    EXPECT_EQ(document->store().fileURL(), project());
    EXPECT_FALSE(QFileInfo::exists(copy()));
    EXPECT_FALSE(QFileInfo::exists(takes(QStringLiteral("Letters_2"))));
    EXPECT_EQ(leftovers(), QStringList());

    saveAs();
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 30000));
    ASSERT_TRUE(answer->first) << answer->second.message.toStdString();
    EXPECT_EQ(document->store().fileURL(), copy());
    EXPECT_TRUE(QFileInfo::exists(copy()));
    EXPECT_EQ(shownMost, sheet.progressBar()->maximum());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters_2"))).filePath(takeName(i))), takeBytes(i)) << i;
        EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters"))).filePath(takeName(i))), takeBytes(i)) << i;
    }
    EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters_2/Passes"))).filePath(takeName(1))), takeBytes(4))
        << "the whole pass";
    ZNTakeBookkeeping copied(takes(QStringLiteral("Letters_2")));
    copied.load();
    EXPECT_TRUE(
        copied.table().value(kTakeLine).toMap().value(takeName(2)).toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(alerts->requests().empty());
}

// The Record window stays open through a Save As and lists the copy's takes: what is deleted
// there is the new project's take, never the old project's.
// An untitled project's first save moves its takes; where its new folder is on another disk
// (here a link to one), the rename cannot be done and the takes were copied on the main thread,
// with no sheet and nothing to cancel. They are copied behind the sheet now; Cancel gives the save
// up, and the project stays untitled with its takes where they were, all of them usable.
TEST_F(TakeFolderSaveAs, AFirstSaveToAnotherDiskMovesTheTakesBehindTheSheet)
{
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/zn-takes-XXXXXX"));
    if (!otherDisk.isValid() || QStorageInfo(otherDisk.path()).rootPath() == QStorageInfo(root()).rootPath())
        GTEST_SKIP() << "no second file system in /dev/shm";
    QWidget untitledWindow;
    ZNProgressSheet untitledSheet;
    Document untitled;
    untitled.findOrCreateProject();
    Document::Hooks hooks;
    hooks.windowForSheet = [&untitledWindow] { return &untitledWindow; };
    untitled.setHooks(hooks);
    untitled.setProgressSheetView(&untitledSheet);
    untitledWindow.show();

    using R = ZNDialogueRecordingFilenameResolver;
    const QString from = *R::recordingFolderPath(
        ZNRecordingFolderOwner{untitled.projectNameForPrint(), QString(), untitled.untitledKey()},
        UserDefaults::standard());
    ASSERT_TRUE(QDir().mkpath(from + QStringLiteral("/Passes")));
    for (int i = 1; i <= 3; ++i) {
        QFile take(QDir(from).filePath(takeName(i)));
        ASSERT_TRUE(take.open(QIODevice::WriteOnly));
        take.write(takeBytes(i));
    }
    QFile pass(QDir(from).filePath(QStringLiteral("Passes/") + takeName(1)));
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    pass.write(takeBytes(4));
    pass.close();
    ZNTakeBookkeeping table(from);
    table.setTable({{kTakeLine, QVariantMap{{takeName(2), QVariantMap{{QStringLiteral("selected"), true}}}}}});
    ASSERT_TRUE(table.save());
    // The user keeps this project's takes on the other disk.
    const QString reel = home.path() + QStringLiteral("/Reel 1.znproj");
    const QString onOtherDisk = otherDisk.filePath(QStringLiteral("Reel 1 takes"));
    ASSERT_TRUE(QDir().mkpath(onOtherDisk));
    ASSERT_TRUE(QFile::link(onOtherDisk, takes(QStringLiteral("Reel_1"))));

    std::optional<std::pair<bool, ZNError>> answer;
    const auto save = [&] {
        answer.reset();
        dialogs->enqueueSave(reel);
        untitled.store().saveDocument([&answer](bool ok, const ZNError& error) { answer = {ok, error}; });
    };
    bool pressed = false;
    ShowWatcher watcher([&](QObject* shown) {
        if (shown != untitledSheet.progressSheet() || pressed)
            return;
        pressed = true;
        // A turn of the window's events while the takes are copied.
        QMetaObject::invokeMethod(
            &untitledWindow,
            [&] {
                ASSERT_TRUE(untitledSheet.isProgressSheetVisible());
                EXPECT_FALSE(answer.has_value());
                QTest::mouseClick(untitledSheet.cancelButton(), Qt::LeftButton);
            },
            Qt::QueuedConnection);
    });
    save();
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 30000));
    qApp->removeEventFilter(&watcher);
    ASSERT_TRUE(pressed) << "no progress sheet";
    EXPECT_FALSE(answer->first);
    EXPECT_EQ(answer->second.code, ZNDocumentStore::kCancelledCode);
    ASSERT_TRUE(runUntil([&] { return !untitledSheet.isProgressSheetVisible(); }));
    EXPECT_TRUE(untitled.store().fileURL().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(reel));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(bytesOf(QDir(from).filePath(takeName(i))), takeBytes(i)) << i;
    EXPECT_EQ(bytesOf(QDir(from).filePath(QStringLiteral("Passes/") + takeName(1))), takeBytes(4));
    EXPECT_EQ(QDir(otherDisk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Reel 1 takes")});
    EXPECT_TRUE(QDir(onOtherDisk).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    save();
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 30000));
    ASSERT_TRUE(answer->first) << answer->second.message.toStdString();
    EXPECT_EQ(untitled.store().fileURL(), reel);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(bytesOf(QDir(onOtherDisk).filePath(takeName(i))), takeBytes(i)) << i;
    EXPECT_EQ(bytesOf(QDir(onOtherDisk).filePath(QStringLiteral("Passes/") + takeName(1))), takeBytes(4));
    ZNTakeBookkeeping moved(onOtherDisk);
    moved.load();
    EXPECT_TRUE(
        moved.table().value(kTakeLine).toMap().value(takeName(2)).toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_FALSE(QFileInfo::exists(from)) << "the takes were moved, not copied";
    EXPECT_EQ(QDir(otherDisk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Reel 1 takes")});
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(alerts->requests().empty());
    untitled.close();
}

TEST_F(TakeFolderSaveAs, TheRecordWindowGoesOnWithTheCopysTakes)
{
    ZNLocalRecordingModeWindowController* recordWindow = openRecordWindow();
    ASSERT_TRUE(recordWindow);
    recordWindow->refreshFileList();
    ASSERT_EQ(recordWindow->recordingFilesOfSelectedLine().size(), 3u);

    bool saved = false;
    dialogs->enqueueSave(copy());
    document->store().saveDocumentAs([&saved](bool ok, const ZNError&) { saved = ok; });
    ASSERT_TRUE(runUntil([&] { return saved; }, 30000));
    drainEvents();
    ASSERT_EQ(recording->windowManager(), recordWindow);
    EXPECT_TRUE(recordWindow->isVisible());
    // The list the user picks a take from changes by itself.
    ASSERT_TRUE(runUntil([&] {
        const std::vector<ZNRecordingFilePtr>& shown = recordWindow->recordingFilesOfSelectedLine();
        return !shown.empty() && shown[0]->filepath.startsWith(takes(QStringLiteral("Letters_2")));
    }));
    const std::vector<ZNRecordingFilePtr> listed = recordWindow->recordingFilesOfSelectedLine();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]->filepath, QDir(takes(QStringLiteral("Letters_2"))).filePath(takeName(1)));
    EXPECT_TRUE(listed[1]->selected);

    recording->deleteRecordingFile(listed[0]);
    EXPECT_FALSE(QFileInfo::exists(QDir(takes(QStringLiteral("Letters_2"))).filePath(takeName(1))));
    EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters"))).filePath(takeName(1))), takeBytes(1));
    recordWindow->close();
}

// Preferences keep recordings somewhere else while the project is open: its takes are copied to
// the new place in the background behind the progress sheet, as Save As copies them, whole passes
// too, and land whole with their Keep choices, the Record window listing them there. Cancel leaves
// the new place as it was and the takes where they were, still listed: the choice goes back to
// their place, and nothing copies them behind the user's back later.
TEST_F(TakeFolderSaveAs, KeepingRecordingsElsewhereCopiesTheTakesBehindTheProgressSheet)
{
    ZNLocalRecordingModeWindowController* recordWindow = openRecordWindow();
    ASSERT_TRUE(recordWindow);
    recordWindow->refreshFileList();
    ASSERT_EQ(recordWindow->recordingFilesOfSelectedLine().size(), 3u);
    const QDir beside(home.path() + QStringLiteral("/Recordings"));
    const auto copiesBeside = [&] {
        return QDir(home.path())
            .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QStringLiteral(".incoming"));
    };
    ZNAudioRecordPreferencesViewController preferences(*microphone.engine, UserDefaults::standard());
    QComboBox* keep = preferences.workingDirType();
    int shownMost = 0;
    QObject::connect(sheet.progressBar(), &QProgressBar::valueChanged,
                     [&shownMost](int value) { shownMost = std::max(shownMost, value); });
    bool cancel = true;
    int shown = 0;
    ShowWatcher watcher([&](QObject* widget) {
        if (widget != sheet.progressSheet())
            return;
        ++shown;
        if (cancel)
            QMetaObject::invokeMethod(
                &window, [&] { QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton); }, Qt::QueuedConnection);
    });

    // Cancelled on the first turn after the sheet shows.
    keep->setCurrentIndex(keep->findText(QStringLiteral("Beside the project file")));
    EXPECT_FALSE(beside.exists(takeName(1))) << "copied on the main thread";
    ASSERT_TRUE(runUntil([&] { return shown == 1 && !sheet.isProgressSheetVisible(); }, 30000));
    runUntil([] { return false; }, 200);
    EXPECT_EQ(keep->currentText(), QStringLiteral("Under a folder of my choice")) << "the choice went back";
    recordWindow->refreshFileList();
    ASSERT_EQ(recordWindow->recordingFilesOfSelectedLine().size(), 3u) << "the takes listed where they are";
    EXPECT_EQ(recordWindow->recordingFilesOfSelectedLine()[0]->filepath,
              QDir(takes(QStringLiteral("Letters"))).filePath(takeName(1)));
    EXPECT_EQ(beside.entryList(QDir::Files), QStringList()) << "nothing copied after the Cancel";
    EXPECT_EQ(copiesBeside(), QStringList());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters"))).filePath(takeName(i))), takeBytes(i)) << i;

    // Beside the project again, to the end.
    cancel = false;
    keep->setCurrentIndex(keep->findText(QStringLiteral("Beside the project file")));
    EXPECT_FALSE(beside.exists(takeName(1))) << "copied on the main thread";
    ASSERT_TRUE(runUntil([&] { return shown == 2 && !sheet.isProgressSheetVisible(); }, 30000));
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(shownMost, sheet.progressBar()->maximum());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(bytesOf(beside.filePath(takeName(i))), takeBytes(i)) << i;
        EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters"))).filePath(takeName(i))), takeBytes(i)) << i;
    }
    EXPECT_EQ(bytesOf(beside.filePath(QStringLiteral("Passes/") + takeName(1))), takeBytes(4)) << "the whole pass";
    EXPECT_EQ(copiesBeside(), QStringList());
    ASSERT_TRUE(runUntil([&] {
        const std::vector<ZNRecordingFilePtr>& listed = recordWindow->recordingFilesOfSelectedLine();
        return listed.size() == 3 && listed[0]->filepath == beside.filePath(takeName(1));
    }));
    EXPECT_TRUE(recordWindow->recordingFilesOfSelectedLine()[1]->selected) << "the Keep choice came along";
    EXPECT_TRUE(alerts->requests().empty());
    recordWindow->close();
}

// The project closed while its takes are copied to a new place: the copy stops with it, leaving
// the takes where they were and no copy, whole or half, beside the project.
TEST_F(TakeFolderSaveAs, AProjectClosedWhileItsTakesAreCopiedKeepsThemWhole)
{
    ZNLocalRecordingModeWindowController* recordWindow = openRecordWindow();
    ASSERT_TRUE(recordWindow);
    const QDir beside(home.path() + QStringLiteral("/Recordings"));
    ZNAudioRecordPreferencesViewController preferences(*microphone.engine, UserDefaults::standard());
    QComboBox* keep = preferences.workingDirType();
    // Closed as the sheet shows some of the copy done and not all: its end, queued after this
    // report, comes after the close.
    bool closed = false;
    QObject::connect(sheet.progressBar(), &QProgressBar::valueChanged, &window, [&](int value) {
        if (closed || value <= 0 || value >= sheet.progressBar()->maximum())
            return;
        closed = true;
        recording.reset();
        document->close();
    });
    keep->setCurrentIndex(keep->findText(QStringLiteral("Beside the project file")));
    ASSERT_TRUE(runUntil([&] { return closed && !sheet.isProgressSheetVisible(); }, 30000));
    runUntil([] { return false; }, 500);
    document.reset();
    EXPECT_EQ(QDir(home.path())
                  .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral(".incoming")),
              QStringList())
        << "no half copy left";
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters"))).filePath(takeName(i))), takeBytes(i)) << i;
    EXPECT_EQ(beside.entryList(QDir::Files), QStringList()) << "copied into a project that was closed";
}

// Preferences keep recordings somewhere else while a project is open whose Record window was never
// opened: its takes are copied there at once, behind the project window's progress sheet, not at
// the next opening of the Record window.
TEST_F(TakesOfAnOpenProject, KeepingRecordingsElsewhereCopiesAtOnceBehindTheSheet)
{
    writeTakes(home.path() + QStringLiteral("/Takes/Letters"), QStringLiteral("P"));
    open();
    bool sheetShown = false;
    ShowWatcher watcher([&](QObject* shown) { sheetShown = sheetShown || shown->objectName() == "progressSheet"; });
    ZNAudioRecordPreferencesViewController preferences(*microphone.engine, defaults);
    QComboBox* keep = preferences.workingDirType();
    keep->setCurrentIndex(keep->findText(QStringLiteral("Beside the project file")));
    const QString beside = home.path() + QStringLiteral("/New/Recordings");
    EXPECT_FALSE(QFileInfo::exists(QDir(beside).filePath(takeName(1)))) << "copied on the main thread";
    ASSERT_TRUE(runUntil([&] { return holdsTheTakes(beside) && !sheet(); }, 30000));
    qApp->removeEventFilter(&watcher);
    EXPECT_TRUE(sheetShown);
    EXPECT_TRUE(holdsTheTakes(home.path() + QStringLiteral("/Takes/Letters")));
}

// A project moved outside the application, its takes left in the folder it was last open with:
// the opening copies them in behind the progress sheet. Cancelled, they stay where they were and
// the project's folder as it was; the next opening asks again, behind the sheet, and they land.
TEST_F(TakesOfAnOpenProject, AMovedProjectCopiesItsTakesInBehindTheSheetAtEachOpeningUntilTheyLand)
{
    const QString old = home.path() + QStringLiteral("/Takes/Old_Letters");
    writeTakes(old, QStringLiteral("P"));
    {
        Document remembering;
        ZNError error;
        ASSERT_TRUE(remembering.readFromURL(project(), &error)) << error.message.toStdString();
        remembering.findOrCreateProject();
        remembering.store().setProjectStateValue(QString::fromLatin1(ZNDocumentStore::kTakeFolderIdentityKey),
                                                 QStringLiteral("P"));
        remembering.store().setProjectStateValue(QString::fromLatin1(ZNDocumentStore::kTakeFolderPathKey), old);
        ASSERT_TRUE(remembering.store().managedObjectContext()->save(&error)) << error.message.toStdString();
        remembering.close();
    }
    const QString own = home.path() + QStringLiteral("/Takes/Letters");
    int shown = 0;
    bool cancel = true;
    ShowWatcher watcher([&](QObject* widget) {
        if (widget->objectName() != "progressSheet")
            return;
        ++shown;
        if (cancel)
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    if (QDialog* up = sheet())
                        QTest::mouseClick(up->findChild<QPushButton*>(), Qt::LeftButton);
                },
                Qt::QueuedConnection);
    });
    open();
    ASSERT_TRUE(runUntil([&] { return shown == 1 && !sheet(); }, 30000));
    runUntil([] { return false; }, 200);
    EXPECT_EQ(QDir(own).entryList(QDir::Files), QStringList()) << "copied after the Cancel";
    EXPECT_TRUE(holdsTheTakes(old));
    close();

    cancel = false;
    open();
    ASSERT_TRUE(runUntil([&] { return holdsTheTakes(own) && !sheet(); }, 30000));
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(holdsTheTakes(old));
    ZNTakeBookkeeping copied(own);
    copied.load();
    EXPECT_TRUE(
        copied.table().value(kTakeLine).toMap().value(takeName(2)).toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_TRUE(alerts->requests().empty());
}

// Keep recordings changed in Preferences while a project is open: Preferences stay in front, the
// copy's progress sheet on them where the choice was made, not on the project's window, which would
// come over them.
TEST_F(TakesOfAnOpenProject, PreferencesStayInFrontWhileTheirChoiceCopiesTheTakes)
{
    writeTakes(home.path() + QStringLiteral("/Takes/Letters"), QStringLiteral("P"));
    open();
    QWidget* projectWindow = app->documentController()->currentDocument()->mainWindow();
    ASSERT_TRUE(projectWindow);
    QWidget preferencesWindow; // hosts its panes as the application's Preferences window does
    auto* pane = new ZNAudioRecordPreferencesViewController(*microphone.engine, defaults, &preferencesWindow);
    preferencesWindow.show();
    preferencesWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferencesWindow));
    QWidget* carrier = nullptr;
    ShowWatcher watcher([&](QObject* shown) {
        if (shown->objectName() == "progressSheet" && !carrier)
            carrier = static_cast<QWidget*>(shown)->parentWidget();
    });
    QComboBox* keep = pane->workingDirType();
    keep->setCurrentIndex(keep->findText(QStringLiteral("Beside the project file")));
    const QString beside = home.path() + QStringLiteral("/New/Recordings");
    const auto sheetUp = [&] {
        const QDialog* up = carrier ? carrier->findChild<QDialog*>(QStringLiteral("progressSheet")) : nullptr;
        return up && up->isVisible();
    };
    ASSERT_TRUE(runUntil([&] { return holdsTheTakes(beside) && carrier && !sheetUp(); }, 30000));
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(carrier, &preferencesWindow) << "the sheet went on the project's window";
    EXPECT_NE(QApplication::activeWindow(), projectWindow);
    EXPECT_TRUE(alerts->requests().empty());
}

// With the Record window open, which stays above the project's window, the sheet of a Save As's
// copy of the takes goes on the Record window, where it is seen (it was hidden behind it).
TEST_F(TakesOfAnOpenProject, TheSheetOfACopyIsOnTheRecordWindowWhileItIsOpen)
{
    writeTakes(home.path() + QStringLiteral("/Takes/Letters"), QStringLiteral("P"));
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    open();
    auto* shell = dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument());
    ASSERT_TRUE(shell);
    ZNLocalRecordingManager* recording = ZNLocalRecordingManager::of(*shell);
    ASSERT_TRUE(recording);
    recording->showLocalRecordingControlPanel();
    QWidget* recordWindow = recording->windowManager();
    ASSERT_TRUE(recordWindow && recordWindow->isVisible());
    QWidget* carrier = nullptr;
    ShowWatcher watcher([&](QObject* shown) {
        if (shown->objectName() == "progressSheet" && !carrier)
            carrier = static_cast<QWidget*>(shown)->parentWidget();
    });
    std::optional<bool> saved;
    dialogs->enqueueSave(home.path() + QStringLiteral("/New/Letters 2.znproj"));
    shell->saveDocumentAs([&saved](bool ok, const ZNError&) { saved = ok; });
    ASSERT_TRUE(runUntil([&] { return saved.has_value(); }, 30000));
    qApp->removeEventFilter(&watcher);
    EXPECT_TRUE(*saved);
    EXPECT_EQ(carrier, recordWindow);
    EXPECT_TRUE(holdsTheTakes(home.path() + QStringLiteral("/Takes/Letters_2")));
}

} // namespace zn::test
