/*
 * Tests the sheet that starts a recognition pass: reading a script, choosing language and engine,
 * and dealing with a project that has no media. The tests drive the sheet through its methods
 * instead of showing it, and read the result from its labels, from scripted alerts or from the
 * selection passed to completion. The fixture prepares the document and the defaults, but each
 * test calls make() itself, so that it can store defaults before the sheet is created. Imports
 * finish later, so those tests wait for the script to change.
 */
#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "Platform/AlertService.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/Python.h"
#include "Support/TestUtil.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportAssetSelectWindowController.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The tests here leave files empty, which is the state that brings up the alert about missing
// media.
struct FakeMediaLists : ZNAutoDetectionMediaLists {
    std::vector<ZNMediaFile*> files;
    std::vector<ZNMediaFile*> allMediaFiles() const override { return files; }
    QStringList audioTrackNamesOfMediaFile(const ZNMediaFile*) const override { return {"Track 1"}; }
};

class StartSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
    }
    void TearDown() override
    {
        // The sheet goes before the events are drained and before the document, lists and
        // assistant widget it was given pointers to.
        sheet.reset();
        drainEvents();
    }
    // May be called again within a test: the new sheet is built first, then the old one is
    // destroyed. The counters and the last selection belong to the fixture and carry on.
    void make()
    {
        sheet = std::make_unique<ZNAutoDetectionImportAssetSelectWindowController>(&document, &media, defaults,
                                                                                   features, &assistant);
        sheet->completion = [this](const ZNAutoDetectionAssetSelection& s) {
            ++completions;
            selection = s;
        };
        sheet->cancel = [this] { ++cancels; };
    }
    // Writes over an earlier file of the same name. The data is on disk when the path is returned,
    // because QFile closes the file as it goes out of scope. A failed open is only an EXPECT,
    // since ASSERT cannot be used in a function that returns a value.
    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    MemorySecretStore secrets;
    ZNApplicationFeature features{defaults, secrets};
    Document document{&defaults};
    FakeMediaLists media;
    QWidget assistant;
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<ZNAutoDetectionImportAssetSelectWindowController> sheet;
    int completions = 0;
    int cancels = 0;
    ZNAutoDetectionAssetSelection selection;
};

TEST_F(StartSheet, APlainTextScriptBecomesOneLinePerNonEmptyRow)
{
    make();
    EXPECT_EQ(sheet->scriptStatusLabel()->text(), "No Script");
    EXPECT_FALSE(sheet->processButton()->isEnabled());
    // The text mixes \n and \r\n and has two blank rows. The three rows with text remain, and a
    // stray \r does not count as a line.
    sheet->importTextFileFromURL(write("script.txt", "First line\n\nSecond line\r\n\nThird line"));
    EXPECT_EQ(sheet->scriptStatusLabel()->text(), "3 Lines");
    EXPECT_TRUE(sheet->processButton()->isEnabled());
    ASSERT_EQ(sheet->scriptNodes().size(), 3u);
    ASSERT_EQ(sheet->languageCodes().size(), 1u) << "the project's or the application's language";

    // An unreadable file leaves the script as it was.
    sheet->importTextFileFromURL(dir.filePath("missing.txt"));
    EXPECT_EQ(sheet->scriptNodes().size(), 3u);
    EXPECT_EQ(sheet->csvScriptImportWindowController(), nullptr);

    // Delimited text goes through the import sheet, whose lines replace the script.
    sheet->importTextFileFromURL(write("script.csv", "Character,Dialogue\nANNA,Good morning.\nBEN,Hello there.\n"));
    auto* csv = sheet->csvScriptImportWindowController();
    ASSERT_NE(csv, nullptr);
    // The import sheet reads the file in the background; there is nothing to confirm until its
    // rows have arrived.
    ASSERT_TRUE(runUntil([&] { return !csv->isBusy() && !csv->rowData().empty(); }, 20000));
    ASSERT_TRUE(runUntil([&] { return !csv->isBusy(); }, 20000));
    ASSERT_TRUE(csv->canStartImport());
    csv->confirmImport();
    // The header row is not a line, so the file gives two. Reaching 2 from the earlier 3 shows
    // that the script was replaced; appending would give 5.
    ASSERT_TRUE(runUntil([&] { return sheet->scriptNodes().size() == 2; }, 20000));
    EXPECT_EQ(sheet->scriptNodes()[0].characterName, QStringLiteral("ANNA"));
    EXPECT_EQ(sheet->scriptStatusLabel()->text(), "2 Lines");
}

// Office files: a Word document's lines without a table are a script of plain lines here; a
// workbook without rows says so.
TEST_F(StartSheet, AWordDocumentOfPlainLinesGivesItsLinesAndAnEmptyWorkbookSaysItHasNoRows)
{
    make();
    const QString word = test::writeWordParagraphs(dir.filePath(QStringLiteral("Prose.docx")),
                                                   {QStringLiteral("Good morning."), QStringLiteral("Hello there.")});
    sheet->startImportMSOfficeFromURL(word);
    ASSERT_TRUE(runUntil([&] { return sheet->scriptNodes().size() == 2; }, 60000));
    EXPECT_TRUE(alerts->requests().empty());

    const QString book =
        test::writeWithPython(dir.filePath(QStringLiteral("Empty.xlsx")),
                              QStringLiteral("import sys, openpyxl\nopenpyxl.Workbook().save(sys.argv[1])\n"));
    // A new openpyxl workbook has one sheet with no cells filled in, so the file opens properly
    // but has no rows.
    sheet->startImportMSOfficeFromURL(book);
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 60000));
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Failed to import"));
    EXPECT_EQ(
        alerts->requests().front().message.toStdString(),
        QStringLiteral("Couldn't import MS Office file at %1. The workbook has no rows: every sheet of it is empty.")
            .arg(book)
            .toStdString());
    // A failed import leaves the two lines from the Word document in place.
    EXPECT_EQ(sheet->scriptNodes().size(), 2u);
}

// A comma or a semicolon in a sentence makes no table: a text file is delimited only when its
// rows are all cut alike.
TEST_F(StartSheet, APlainTextScriptWithADelimiterInALineStaysWhole)
{
    // What counts is whether each row has the same number of delimiters. The commas in the first
    // case number 0, 0 and 1, and the semicolons in the third 1, 1 and 0, so both stay plain text.
    // In the last case each row has one comma, and the file goes to the import sheet.
    const struct {
        const char* name;
        QByteArray text;
        std::vector<QString> lines; // none: delimited text, through the import sheet
    } cases[] = {
        {"one comma in the last line",
         "Hello there.\nSleep well.\nYes, good night.\n",
         {"Hello there.", "Sleep well.", "Yes, good night."}},
        {"a comma in the first line", "Well, hello.\nHi.\n", {"Well, hello.", "Hi."}},
        {"semicolons in two of three lines", "Wait; no.\nStop; now.\nGo.\n", {"Wait; no.", "Stop; now.", "Go."}},
        {"every row cut alike", "ANNA,Good morning.\nBEN,Hello there.\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sheet for each case, so an import sheet opened by one cannot be mistaken for the
        // result of the next.
        make();
        sheet->importTextFileFromURL(write("script.txt", c.text));
        if (c.lines.empty()) {
            EXPECT_NE(sheet->csvScriptImportWindowController(), nullptr);
            continue;
        }
        EXPECT_EQ(sheet->csvScriptImportWindowController(), nullptr);
        std::vector<QString> made;
        // The scripts are kept per language. Plain text has a single one, so the first entry is
        // the whole line; a node without any gives an empty string, which would fail the
        // comparison.
        for (const auto& node : sheet->scriptNodes())
            made.push_back(node.scripts.empty() ? QString() : node.scripts.begin()->second);
        EXPECT_EQ(made, c.lines);
    }
}

TEST_F(StartSheet, LanguagesFollowTheScriptAndAnEmptyListSendsEnglish)
{
    make();
    // The list is set directly, as if a script had brought these codes; one of them has no known
    // name.
    sheet->updateLanguageComboBox({"en", "xx-unknown"});
    ASSERT_EQ(sheet->languageCodes().size(), 2u);
    EXPECT_EQ(sheet->languageCodes()[1].code(), "xx-unknown") << "offered under its code";
    EXPECT_EQ(sheet->findChild<QComboBox*>("language")->itemText(1), "xx-unknown");
    sheet->setIndexOfSelectedLanguageCode(1);
    sheet->didTapChoose();
    ASSERT_EQ(completions, 1);
    EXPECT_EQ(selection.options.value("auto_sync_lan_code").toString(), "xx-unknown");

    // With no languages the box is disabled and nothing can be selected, but choosing still works
    // and sends "en". The earlier "xx-unknown" must not linger in the options.
    sheet->updateLanguageComboBox({});
    EXPECT_FALSE(sheet->languageLoaded());
    EXPECT_FALSE(sheet->findChild<QComboBox*>("language")->isEnabled());
    sheet->didTapChoose();
    EXPECT_EQ(selection.options.value("auto_sync_lan_code").toString(), "en");
    EXPECT_EQ(selection.options.value("auto_sync_can_merge_diff_char_lines").toBool(), false);
    EXPECT_TRUE(selection.shouldPerformVoiceRecognition);
    EXPECT_EQ(selection.mediaFile, nullptr) << "the project has none";
}

TEST_F(StartSheet, TheCloudIsOfferedOnlyWhenItCanBeUsed)
{
    // Stored before make(), so the new sheet meets a choice it cannot offer and falls back to the
    // first entry.
    defaults.setString("auto_sync_last_selected_vrengine", "google");
    make();
    EXPECT_EQ(sheet->possibleVoiceRecognitionServices(), QStringList({"Internal (Sphinx)"}));
    EXPECT_EQ(sheet->indexOfSelectedVoiceRecognitionService(), 0) << "a stored choice it cannot honour";
    // Choosing also writes the engine actually used back to the defaults, so "google" is replaced
    // by "sphinx". That is why it is stored again below.
    sheet->didTapChoose();
    EXPECT_FALSE(selection.useCloudRecognition);
    EXPECT_EQ(defaults.stringForKey("auto_sync_last_selected_vrengine"), "sphinx");

    // Switching the service on with a key offers it at once, and the stored choice comes back.
    defaults.setString("auto_sync_last_selected_vrengine", "google");
    features.updateGoogleCloundTranslationAPIKey(QString(), "speech-key");
    // The sheet stays open through this: its list and its combo box follow the change without a
    // new make().
    defaults.setBool(kZNUseGoogleSpeechKey, true);
    EXPECT_EQ(sheet->possibleVoiceRecognitionServices(), QStringList({"Internal (Sphinx)", "Google Speech"}));
    EXPECT_EQ(sheet->findChild<QComboBox*>("engine")->count(), 2);
    EXPECT_EQ(sheet->indexOfSelectedVoiceRecognitionService(), 1);
    sheet->didTapChoose();
    EXPECT_TRUE(selection.useCloudRecognition);
    EXPECT_EQ(defaults.stringForKey("auto_sync_last_selected_vrengine"), "google");
}

TEST_F(StartSheet, WithoutMediaTheAlertOffersTheImportOnce)
{
    make();
    // The number is the index of the button that answers the next alert, in the order of the
    // buttons listed below: 0 imports, 1 cancels.
    alerts->enqueue(0); // "Import media..."
    sheet->windowDidShow();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "Media file not found");
    EXPECT_EQ(alerts->requests()[0].buttons, QStringList({"Import media...", "Cancel"}));
    // Installed before the events are drained, so that a scripted dialog is in place by the time
    // the import asks for a file.
    installScriptedDialogs(); // the media import's open panel, answered by a cancel
    drainEvents();
    // The answer only sets a flag. The import starts the next time the sheet is shown, which
    // clears the flag again, so a further showing does not ask anew.
    EXPECT_TRUE(sheet->shouldImportMediaFile()) << "the sheet is not shown: it waits until it is key again";
    EXPECT_EQ(sheet->mediaImportController(), nullptr);
    sheet->windowDidShow();
    EXPECT_NE(sheet->mediaImportController(), nullptr);
    EXPECT_FALSE(sheet->shouldImportMediaFile());
    sheet->windowDidShow();
    EXPECT_EQ(alerts->requests().size(), 1u) << "shown once per sheet";
    EXPECT_EQ(cancels, 0);
}

TEST_F(StartSheet, CancellingTheMissingMediaAlertCancelsTheAssistant)
{
    make();
    alerts->enqueue(1);
    sheet->windowDidShow();
    // The cancel callback is checked only after the pending events have run, since the alert's
    // answer may be handled through the event queue.
    drainEvents();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(sheet->shouldImportMediaFile());
}

} // namespace
} // namespace zn::test
