/*
 * Drives the option sheets for subtitle import and TTAL export without a user: child widgets are
 * found by object name and changed, then the sheet's own answers are compared, or those of a task
 * it has configured. Choices travel from sheet to task through configure, and from one sheet to
 * the next through the fixture's shared `defaults`. The export test also installs a scripted alert
 * service, because a refused export shows itself as an alert and an unaccepted sheet.
 */
#include "Platform/AlertService.h"
#include "SubtitleFormats/NETFLIX/ZNTTALExportTask.h"
#include "SubtitleFormats/NETFLIX/ZNTTALSheets.h"
#include "SubtitleFormats/SubRip/ZNSubRipImportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportSheets.h"
#include "SubtitleTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace zn::test {
namespace {

using SubtitleSheets = SubtitleTest;

TEST_F(SubtitleSheets, TheSubRipSheetHandsItsChoicesOnAndKeepsThem)
{
    // Nothing has been confirmed yet, so detection is on, the prefix is "- " and the language is
    // the one handed to the constructor.
    ZNSubRipImportOptionsWindowController sheet(defaults, QStringLiteral("fr"));
    EXPECT_TRUE(sheet.shouldAutoDetectLanguage());
    EXPECT_EQ(sheet.prefixForMultipleLines(), QStringLiteral("- "));
    EXPECT_EQ(sheet.selectedLanguageCode(), QStringLiteral("fr"));
    sheet.findChild<QCheckBox*>(QStringLiteral("detectLanguage"))->setChecked(false);
    // The blanks and the line break must be trimmed: both the task and the next sheet give back
    // "Narrator" alone.
    sheet.findChild<QLineEdit*>(QStringLiteral("characterName"))->setText(QStringLiteral("  Narrator \n"));
    sheet.findChild<QCheckBox*>(QStringLiteral("combineLines"))->setChecked(true);
    sheet.confirmImport();
    EXPECT_EQ(sheet.result(), 1);
    ZNSubRipImportTask task(&document);
    sheet.configure(task);
    EXPECT_FALSE(task.shouldDetectLanguage());
    EXPECT_EQ(task.defaultLanguageCode(), QStringLiteral("fr"));
    EXPECT_EQ(task.defaultCharacterName(), QStringLiteral("Narrator"));
    // Combining is the opposite of making one filmed line per row, so the ticked box reaches the
    // task as false.
    EXPECT_FALSE(task.shouldGenerateMultipleFilmedLinesFromOneSubRipLine());
    EXPECT_EQ(task.prefixForMultipleLines(), QStringLiteral("- "));

    // Both confirmImport and configure have run by now; a new sheet over the same defaults must
    // start from the confirmed choices instead of the initial ones.
    ZNSubRipImportOptionsWindowController again(defaults, QStringLiteral("en"));
    EXPECT_FALSE(again.shouldAutoDetectLanguage());
    EXPECT_EQ(again.defaultCharacterName(), QStringLiteral("Narrator"));
    EXPECT_TRUE(again.shouldCombineMultipleLines());
}

TEST_F(SubtitleSheets, TheSTLSheetOffersTheFilesRateAndLanguage)
{
    ZNSubtitleMetadata metadata;
    metadata.framerate = 30.0f;
    metadata.originalLanguageCode = QStringLiteral("de");
    const ZNFramesPerSecondOption rate25 = ZNFramesPerSecondOption::fpsOptionWithFrameRate(25.0f, false);
    const ZNTimedTextProjectState at25{QStringLiteral("en"), rate25};
    ZNSTLImportOptionsWindowController sheet(defaults, at25);
    // Without metadata there is no file rate to set against the project's 25, so nothing differs
    // yet.
    EXPECT_FALSE(sheet.hasDifferentFramerate());
    sheet.setMetadata(metadata);
    EXPECT_TRUE(sheet.hasDifferentFramerate());
    EXPECT_EQ(sheet.selectedLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(sheet.frameRateToAdopt(), ZNFramesPerSecondOption::fpsOptionWithFrameRate(30.0f, false));
    // The rates still differ, 30 against 25, but with the box unticked there is no rate to adopt.
    sheet.findChild<QCheckBox*>(QStringLiteral("adoptFramerate"))->setChecked(false);
    EXPECT_EQ(sheet.frameRateToAdopt(), std::nullopt);
    // The comparison follows the combo box and not the metadata: choosing 25 ends the difference
    // although the file said 30.
    sheet.findChild<QComboBox*>(QStringLiteral("framerate"))->setCurrentIndex(int(rate25.standardFPSOptionIndex()));
    EXPECT_FALSE(sheet.hasDifferentFramerate());

    ZNTTMLImportOptionsWindowController ttml(defaults, at25);
    // No language is set here, so the project's "en" stays selected. The rate to adopt must keep
    // the drop-frame flag as well as 29.97.
    ZNSubtitleMetadata ntsc;
    ntsc.framerate = 29.97f;
    ntsc.dropFrame = true;
    ttml.setMetadata(ntsc);
    EXPECT_TRUE(ttml.hasDifferentFramerate());
    EXPECT_EQ(ttml.selectedLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(ttml.frameRateToAdopt(), ntsc.framesPerSecondOption());
}

TEST_F(SubtitleSheets, ADialogueListNeedsEnglishAndTheOriginalLanguage)
{
    auto alerts = std::make_unique<ScriptedAlertService>();
    // The plain pointer has to be taken before the move empties `alerts`; it is how the test reads
    // the requests later.
    ScriptedAlertService* asked = alerts.get();
    AlertService::setInstance(std::move(alerts));
    ZNLanguage* en = ZNLanguage::languageWithCode(QStringLiteral("en"), &context());
    ZNLanguage* fr = ZNLanguage::languageWithCode(QStringLiteral("fr"), &context());
    ZNLanguage* pt = ZNLanguage::languageWithCode(QStringLiteral("pt_BR"), &context());
    // French becomes the only default of the three, which is why index 1 and not 0 is selected
    // below.
    for (ZNLanguage* l : {en, fr, pt})
        l->setIsDefault(l == fr);
    // An unknown stored script type must not be taken over; the sheet falls back to DUB_SCRIPT.
    defaults.setObject(kZNTTALLastScriptTypeKey, QStringLiteral("NOT_A_TYPE"));
    ZNTTALExportSettingsSheet sheet(defaults);
    sheet.prepareWithLanguageList({en, fr, pt});
    EXPECT_EQ(sheet.languageNameList().value(0), QStringLiteral("%1 (en)").arg(*en->name()));
    EXPECT_EQ(sheet.indexOfSelectedLanguage(), 1);
    EXPECT_EQ(sheet.selectedScriptType(), QStringLiteral("DUB_SCRIPT"));
    EXPECT_TRUE(sheet.isValid());

    struct Case {
        qsizetype language;
        bool original;
        bool valid;
        QString message;
    };
    // Script type 1 is DIALOG_LIST. The second row breaks both conditions, French and no original
    // language, and the message names the missing original; the message of the valid row is not
    // compared.
    const Case cases[] = {
        {1, true, false,
         "To export a Pivot Language Dialogue List (PLDL), the export language must be English and the original "
         "language should be specified."},
        {1, false, false, "Cannot export DIALOG_LIST without the original language."},
        {0, true, true, ""},
    };
    sheet.setIndexOfSelectedScriptType(1);
    for (const Case& c : cases) {
        sheet.setIndexOfSelectedLanguage(c.language);
        sheet.setShouldIncludeOriginalLanguage(c.original);
        EXPECT_EQ(sheet.isValid(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(sheet.validationResult(), c.message);
        }
    }
    // The loop ended on the valid English choice, so going back to French makes the sheet invalid
    // again before it is confirmed.
    sheet.setIndexOfSelectedLanguage(1);
    sheet.confirmExport();
    drainEvents();
    ASSERT_EQ(asked->requests().size(), 1u);
    EXPECT_EQ(asked->requests()[0].title, QStringLiteral("Invalid export options"));
    EXPECT_EQ(sheet.result(), 0);

    ZNTTALExportSettingsSheet noEnglish(defaults);
    noEnglish.prepareWithLanguageList({fr, pt});
    noEnglish.setIndexOfSelectedScriptType(1);
    EXPECT_FALSE(noEnglish.isValid());
    EXPECT_EQ(noEnglish.validationResult(), QStringLiteral("Cannot export DIALOG_LIST without English language."));

    // pt_BR is written pt-BR.
    sheet.setIndexOfSelectedScriptType(0);
    sheet.setIndexOfSelectedLanguage(2);
    const QString path = dir.filePath(QStringLiteral("pt.ttal"));
    auto task = std::make_shared<ZNTTALExportTask>(&document);
    ASSERT_TRUE(sheet.configure(*task));
    task->setExportURL(path);
    ASSERT_TRUE(run(task).ok);
    EXPECT_TRUE(readFile(path).contains("\"lang\": \"pt-BR\""));
    // Replaces the service that `asked` points to, so `asked` must not be used after this; later
    // tests start with no recorded requests.
    AlertService::setInstance(std::make_unique<ScriptedAlertService>());
}

} // namespace
} // namespace zn::test
