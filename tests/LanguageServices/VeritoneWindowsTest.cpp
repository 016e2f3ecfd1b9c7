/*
 * Drives the Veritone windows against the voice service mock: the voice window, the clip sheet and
 * the settings pane, and also the check that the recording window makes. The windows begin to load
 * when they are built, so a test waits for the loading flag to clear before it acts. Choices made
 * in a window are saved to the project's configuration at once, and stored() reads them back, so
 * the tests can compare the window, the saved configuration and what reached the mock.
 */
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNVeritoneAPIConfigViewController.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneClipManagementWindowController.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoiceManagementWindowController.h"
#include "LanguageServices/TextToSpeech/ZNVeritoneSynthesisAccess.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secrets/SecretStore.h"
#include "Support/LogCapture.h"
#include "VeritoneTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace zn::test {
namespace {

// The voice carries no language member of its own. The language fr in a saved choice therefore has
// to be added by the code under test.
QJsonObject voiceJson(const char* id, const char* title)
{
    return QJsonObject{
        {"id", id},
        {"title", title},
        {"description", QStringLiteral("%1 speaks").arg(title)},
        {"preferredVersion",
         QJsonObject{{"version", 2}, {"supportedSSMLFeatures", QJsonObject{{"prosodyDuration", true}}}}}};
}

// English and French (the default, second by name); Ann and Bob speak; voices on the mock.
class VeritoneWindows : public VeritoneTest {
protected:
    // The default moves to French, while the base fixture's configuration holds only Ann's English
    // voice. Bob is made without a line, yet he must get a row in the voice window just as Ann
    // does.
    void SetUp() override
    {
        VeritoneTest::SetUp();
        french->setIsDefault(true);
        english->setIsDefault(false);
        addLine(QStringLiteral("Hello"));
        ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Bob"), &context());
        voice.voices.insert(QStringLiteral("fr"), QJsonArray{voiceJson("vf1", "Rita"), voiceJson("vf2", "Paul")});
        voice.voices.insert(QStringLiteral("en"), QJsonArray{voiceJson("ve1", "Ann")});
    }
    std::unique_ptr<ZNVeritoneVoiceManagementWindowController> openVoices()
    {
        auto window = std::make_unique<ZNVeritoneVoiceManagementWindowController>(service, document, defaults, nullptr);
        // The flag clears after a failed fetch as well as a good one, so callers look at
        // voiceReady() to tell the two apart.
        EXPECT_TRUE(runUntil([&] { return !window->isLoadingVoices(); }, 10000));
        return window;
    }
    // Queries are kept in the order they arrived, so a language fetched twice would show up as a
    // repeated entry.
    QStringList voiceQueries() const
    {
        QStringList queries;
        for (const MockRequest& request : voice.server.requestLog())
            if (request.path == "/api/v2/tts/voice")
                queries << QString::fromStdString(request.query);
        return queries;
    }
    QJsonObject stored() const { return ZNVeritoneProject::loadVeritoneConfigurationFileFor(document, defaults); }
    // The index counts in characterVoices() and also serves as the row of the table. It is -1 for
    // a name without a row.
    int rowOf(const ZNVeritoneVoiceManagementWindowController& window, const QString& name) const
    {
        for (std::size_t i = 0; i < window.characterVoices().size(); ++i)
            if (window.characterVoices()[i].name == name)
                return int(i);
        return -1;
    }
};

TEST_F(VeritoneWindows, TheDefaultLanguageComesFirstAndVoicesAreFetchedOncePerLanguage)
{
    auto window = openVoices();
    // The list itself keeps its order by name, en before fr. Being the default makes fr the
    // language that is selected and fetched first, not the first entry.
    EXPECT_EQ(window->projectLanauges(), (QStringList{"en", "fr"}));
    EXPECT_EQ(window->selectedLanguageCode(), QStringLiteral("fr"));
    EXPECT_EQ(voiceQueries(), QStringList{"lang=fr"});
    EXPECT_EQ(window->voicesInSelectedLanguage().size(), 2u);

    window->selectLanguage(0);
    ASSERT_TRUE(runUntil([&] { return !window->isLoadingVoices(); }, 10000));
    ASSERT_TRUE(window->voiceReady());
    // The configuration stores the id v1 for Ann, but the mock offers her English voice as ve1.
    // The match therefore does not go by id, and the row shows the voice that the service offers
    // now.
    EXPECT_EQ(window->characterVoices()[std::size_t(rowOf(*window, "Ann"))].voice->uid, QStringLiteral("ve1"))
        << "Ann's stored English voice";
    window->selectLanguage(1);
    // There is no wait after selectLanguage: the voices are there as soon as it returns, and the
    // list of queries does not grow.
    EXPECT_TRUE(window->voiceReady()) << "from the cache";
    EXPECT_EQ(voiceQueries(), (QStringList{"lang=fr", "lang=en"}));
}

TEST_F(VeritoneWindows, ChoosingAVoiceWritesTheLanguagesWholeMemberAnew)
{
    QJsonObject configuration = stored();
    // Ann's French voice, Gone, is not among the two that the mock offers. Zed is no character of
    // the project, but his voice is on offer.
    configuration.insert("fr", QJsonObject{{"Ann", QJsonObject{{"name", "Gone"}, {"id", "old"}}},
                                           {"Zed", QJsonObject{{"name", "Rita"}, {"id", "vf1"}}}});
    ZNError error;
    ASSERT_TRUE(ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(configuration, document, defaults, &error));
    auto window = openVoices();
    ASSERT_TRUE(window->voiceReady());
    // Bob's row is selected first, because chooseVoice gives its voice to the selected character.
    window->selectVoice(rowOf(*window, "Bob"));
    window->voiceSearchField()->setText(QStringLiteral("pau")); // a voice picked from the filtered list
    // The index counts in the filtered list. With pau only Paul is left, so 0 means vf2, while in
    // the full list it would be Rita.
    window->chooseVoice(0);
    EXPECT_TRUE(window->voiceSearchField()->text().isEmpty());

    const QJsonObject frenchLanguage = stored().value("fr").toObject();
    EXPECT_EQ(frenchLanguage.value("Bob").toObject(),
              (QJsonObject{{"name", "Paul"},
                           {"title", "Paul"},
                           {"id", "vf2"},
                           {"language", "fr"},
                           {"version", 2},
                           {"features", QJsonObject{{"prosodyDuration", true}}}}));
    EXPECT_FALSE(frenchLanguage.contains("Ann")) << "a voice no longer offered is gone with the next change";
    EXPECT_TRUE(frenchLanguage.contains("Zed")) << "names no character bears are left alone";
    EXPECT_EQ(stored().value("en"), configuration.value("en"));
    EXPECT_EQ(stored().value("project_id").toString(), QStringLiteral("p1"));

    window->selectVoice(rowOf(*window, "Ann"));
    // The search field was emptied by the last choice, so the index counts in the full list again:
    // Rita is 0 and Paul is 1.
    window->chooseVoice(1); // Ann and Bob may share a voice
    window->removeVoice(rowOf(*window, "Bob"));
    // Ann is back through her new choice, Bob is gone through the removal, and Zed was never
    // touched. The keys of a QJsonObject come sorted, so the order can be relied on.
    EXPECT_EQ(stored().value("fr").toObject().keys(), (QStringList{"Ann", "Zed"}));
    EXPECT_TRUE(stored().value("en").toObject().contains("Ann")) << "other languages keep theirs";
}

TEST_F(VeritoneWindows, AFailedVoiceFetchLocksTheVoiceControlsAndSaysWhy)
{
    const QJsonObject before = stored();
    // The fault has to be set before the window is built, because building it already sends the
    // first fetch.
    voice.server.failNext({TlsMockServer::Fault::Kind::DropConnection, {}, 0});
    auto window = openVoices();
    EXPECT_FALSE(window->voiceReady());
    EXPECT_TRUE(window->progressMessage()->text().contains(QStringLiteral("could not be loaded")));
    const int ann = rowOf(*window, "Ann");
    ASSERT_GE(ann, 0);
    EXPECT_FALSE(window->characterVoiceTableView()->cellWidget(ann, 3)->isEnabled());
    // The call goes past the disabled control in the table, so removeVoice itself has to refuse
    // while the voices are unknown.
    window->removeVoice(ann);
    EXPECT_EQ(stored(), before) << "nothing written while the voices are unknown";

    // The fault was for one request only. This fetch gets through and unlocks the same row.
    window->forceRefreshVoices();
    ASSERT_TRUE(runUntil([&] { return !window->isLoadingVoices(); }, 10000));
    ASSERT_TRUE(window->voiceReady());
    EXPECT_TRUE(window->characterVoiceTableView()->cellWidget(ann, 3)->isEnabled());
}

TEST_F(VeritoneWindows, TheClipSheetListsThisProjectsClipsAndDropsDeletedOnes)
{
    ZNFilmedLine* line = addLine(QStringLiteral("Bye"));
    giveClip(line, true);
    {
        // Neither added clip belongs here: one names a line of another project and the other has
        // an empty name. The mock now holds three clips, of which the sheet may show one.
        const std::lock_guard lock(voice.mutex);
        voice.clips["p1"].push_back({"foreign", "00000000-0000:en:Other project", "<speak/>"});
        voice.clips["p1"].push_back({"k9", "", "<speak/>"});
    }
    ZNVeritoneClipManagementWindowController sheet(service, &document, nullptr);
    ASSERT_TRUE(runUntil([&] { return !sheet.isLoading(); }, 10000));
    ASSERT_EQ(sheet.allClips().size(), 1u);
    EXPECT_EQ(sheet.clipsTableView()->item(0, 0)->text(), QStringLiteral("Bye"));

    // The sheet has finished loading, so the next request, which the fault hits, is the deletion.
    voice.server.failNext({TlsMockServer::Fault::Kind::DropConnection, {}, 0});
    {
        // The answer, not the server's sight of the request: a second deletion sent while the
        // first is still on its dropped connection would end with it.
        const LogCapture log;
        sheet.deleteClip(0);
        // The log line also appears when the deletion failed. It shows that the answer has been
        // dealt with, not that the clip is gone.
        ASSERT_TRUE(runUntil([&] { return log.contains(QStringLiteral("Removed =")); }, 10000));
    }
    EXPECT_EQ(voice.server.requestLog().back().method, "DELETE");
    EXPECT_EQ(sheet.allClips().size(), 1u) << "a failed deletion keeps the row";
    sheet.deleteClip(0);
    ASSERT_TRUE(runUntil([&] { return sheet.allClips().empty(); }, 10000));
    const std::lock_guard lock(voice.mutex);
    // Of the three clips only the one for this project's line was deleted. The two that the sheet
    // never listed are still on the service.
    EXPECT_EQ(voice.clips["p1"].size(), 2u);
}

TEST_F(VeritoneWindows, ThePaneSelectsTheStoredProjectAndAnnouncesANewChoice)
{
    MemorySecretStore secrets;
    ZNApplicationFeature features(defaults, secrets);
    ZNVeritoneAPIConfigViewController pane(features, defaults, &document, service, nullptr);
    ASSERT_TRUE(runUntil([&] { return !pane.isLoadingProjects(); }, 10000));
    EXPECT_EQ(pane.projectChoice()->currentText(), QStringLiteral("Dub French"));

    QVariantMap announced;
    // The observer is declared after the map it writes to, so it is removed before the map goes
    // away.
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("TTSVerify"), nullptr, [&](const Notification& n) { announced = n.userInfo; }));
    pane.projectChoice()->setCurrentIndex(2);
    // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex, so the
    // test sends the signal itself.
    emit pane.projectChoice()->activated(2);
    drainEvents();
    EXPECT_EQ(announced.value("project_id").toString(), QStringLiteral("p2"));
    EXPECT_EQ(stored().value("project_id").toString(), QStringLiteral("p2"));
    EXPECT_TRUE(stored().contains("en")) << "the voices stay";

    pane.convertOptionDidChange(1);
    EXPECT_EQ(defaults.stringForKey(QLatin1String(kZNVeritoneConvertOptionKey)), QStringLiteral("all"));
}

TEST_F(VeritoneWindows, TheRecordingWindowsCheckAsksTheServiceForTheChosenProject)
{
    MemorySecretStore secrets;
    ZNApplicationFeature features(defaults, secrets);
    ZNVeritoneSynthesisAccess access(features, defaults, [this] { return service; });
    features.setIndexOfSelectedTTSServiceProvider(1);
    EXPECT_TRUE(access.isTTSServiceAvailable());
    // The check gets the project's name, path and untitled key in place of the document. From
    // these it must find the configuration that the loop has just saved.
    const ZNRecordingFolderOwner owner{document.projectNameForPrint(), document.projectFilePath(),
                                       document.untitledKey()};
    for (const char* project : {"p1", "p9", "N/A"}) {
        SCOPED_TRACE(project);
        QJsonObject configuration = stored();
        configuration.insert("project_id", project);
        ZNError error;
        ASSERT_TRUE(
            ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(configuration, document, defaults, &error));
        // An empty optional means no answer yet. A plain bool could not tell that from the answer
        // false, which is expected for both p9 and N/A.
        std::optional<bool> valid;
        access.checkVoiceProject(owner, [&](bool answer) { valid = answer; });
        ASSERT_TRUE(runUntil([&] { return valid.has_value(); }, 10000));
        EXPECT_EQ(*valid, std::string(project) == "p1");
    }
}

} // namespace
} // namespace zn::test
