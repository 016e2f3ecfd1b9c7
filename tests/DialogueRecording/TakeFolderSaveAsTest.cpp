#include "DialogueRecording/UI/ZNAudioRecordPreferencesViewController.h"
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "Document/Document.h"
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
    void reserveSynchronisedStart(double, std::int64_t) override { }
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

} // namespace

// Save As copies the takes behind the progress sheet, whose Cancel gives the Save As up whole:
// no project file, no recording folder and no half copy, the document still on its own file.
// Saved as again, the copy lands whole with its Keep choices and the old folder keeps its own.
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
    ZNTakeBookkeeping copied(takes(QStringLiteral("Letters_2")));
    copied.load();
    EXPECT_TRUE(
        copied.table().value(kTakeLine).toMap().value(takeName(2)).toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(alerts->requests().empty());
}

// The Record window stays open through a Save As and lists the copy's takes: what is deleted
// there is the new project's take, never the old project's.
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
// the new place in the background behind the progress sheet, as Save As copies them, and land
// whole with their Keep choices, the Record window listing them there. Cancel leaves the new place
// as it was and the takes where they were, and nothing copies them behind the user's back later.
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
    recordWindow->refreshFileList();
    EXPECT_TRUE(recordWindow->recordingFilesOfSelectedLine().empty()) << "the new place as it was";
    EXPECT_EQ(beside.entryList(QDir::Files), QStringList()) << "nothing copied after the Cancel";
    EXPECT_EQ(copiesBeside(), QStringList());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters"))).filePath(takeName(i))), takeBytes(i)) << i;

    // Back to where they are, then beside the project again, to the end.
    keep->setCurrentIndex(keep->findText(QStringLiteral("Under a folder of my choice")));
    recordWindow->refreshFileList();
    ASSERT_EQ(recordWindow->recordingFilesOfSelectedLine().size(), 3u);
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
// the takes where they were and no half copy beside the project.
TEST_F(TakeFolderSaveAs, AProjectClosedWhileItsTakesAreCopiedKeepsThemWhole)
{
    ZNLocalRecordingModeWindowController* recordWindow = openRecordWindow();
    ASSERT_TRUE(recordWindow);
    const QDir beside(home.path() + QStringLiteral("/Recordings"));
    ZNAudioRecordPreferencesViewController preferences(*microphone.engine, UserDefaults::standard());
    QComboBox* keep = preferences.workingDirType();
    bool closed = false;
    ShowWatcher watcher([&](QObject* widget) {
        if (widget != sheet.progressSheet() || closed)
            return;
        closed = true;
        QMetaObject::invokeMethod(
            &window,
            [&] {
                recording.reset();
                document->close();
            },
            Qt::QueuedConnection);
    });
    keep->setCurrentIndex(keep->findText(QStringLiteral("Beside the project file")));
    ASSERT_TRUE(runUntil([&] { return closed && !sheet.isProgressSheetVisible(); }, 30000));
    qApp->removeEventFilter(&watcher);
    runUntil([] { return false; }, 500);
    document.reset();
    EXPECT_EQ(QDir(home.path())
                  .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral(".incoming")),
              QStringList())
        << "no half copy left";
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(bytesOf(QDir(takes(QStringLiteral("Letters"))).filePath(takeName(i))), takeBytes(i)) << i;
    const QStringList landed = beside.entryList(QDir::Files);
    EXPECT_TRUE(landed.isEmpty() || landed.size() == 3) << landed.join(u',').toStdString();
}

} // namespace zn::test
