/*
 * Tests, without any network, the dictionary a project is turned into for the cloud and the
 * manager that starts automatic syncs on a timer. Both work on a fixture project saved to a
 * temporary store and opened through a Document. The dictionary test edits objects in the
 * document's context and examines the result. The sync test replaces the cloud client with
 * callbacks over plain flags and counters and moves a manual clock, running the event loop after
 * each change of settings so that the manager has taken it up.
 */
#include "CloudService/Client/ZNCloudAutoSyncServiceManager.h"
#include "CloudService/ZNCloudProjectDictionary.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Builds the project in one context, saves it and reads it back through a Document, so the tests
// see a project as it comes from the store. The building context ends with SetUp, and the
// document's own context is the one tests use.
class CloudProjectFixture : public testing::Test {
protected:
    void SetUp() override
    {
        installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ObjectContext built(ZNProjectModel::sharedModel());
        buildFixtureProject(built);
        const QString path = dir.filePath(QStringLiteral("p.znproj"));
        ZNError error;
        ASSERT_TRUE(built.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        document = std::make_unique<Document>(&defaults);
        ASSERT_TRUE(document->readFromURL(path, &error)) << error.message.toStdString();
        document->windowControllerDidLoadNib();
        drainEvents();
    }
    // Runs before the members are destroyed, so the document is closed while its settings and
    // folder still exist.
    void TearDown() override { document->close(); }
    ObjectContext* context() const { return document->managedObjectContext(); }

    // The folder is declared first and so removed last, after the settings and the document that
    // use files in it.
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.ini")) };
    std::unique_ptr<Document> document;
};

using CloudProjectDictionary = CloudProjectFixture;

TEST_F(CloudProjectDictionary, ListsAreSortedRenumberedAndLeftOutWhenEmpty)
{
    // BOB gets 9 and the other character 3, values with gaps that are not list positions. The
    // output must turn them into 0 and 1 with ALICE first.
    for (ZNCharacter* character : context()->fetch<ZNCharacter>())
        character->setOrder(character->name() == QStringLiteral("BOB") ? 9.0 : 3.0);
    // Deletes every symbol to get an empty list; the key must then be absent, not present with an
    // empty list.
    for (ZNDetectionSymbol* symbol : context()->fetch<ZNDetectionSymbol>()) {
        ZNError error;
        ASSERT_TRUE(context()->deleteObject(symbol, &error));
    }
    const QVariantMap dictionary = dictionaryRepresentationOfProject(document->project(), QStringLiteral("u-ann"));
    EXPECT_FALSE(dictionary.contains(QStringLiteral("detectionSymbols")));
    EXPECT_EQ(dictionary.value("project").toMap().value("localVersionUpdatedBy").toString(), QStringLiteral("u-ann"));
    // An empty user identifier leaves the key out instead of writing an empty value.
    EXPECT_FALSE(dictionaryRepresentationOfProject(document->project(), QString())
                     .value("project")
                     .toMap()
                     .contains(QStringLiteral("localVersionUpdatedBy")));

    const QVariantList characters = dictionary.value(QStringLiteral("characters")).toList();
    ASSERT_EQ(characters.size(), 2);
    for (int i = 0; i < characters.size(); ++i)
        EXPECT_EQ(characters.at(i).toMap().value("order").toInt(), i);
    EXPECT_EQ(characters.at(0).toMap().value("order"), 0);
    EXPECT_EQ(characters.at(0).toMap().value("name").toString(), QStringLiteral("ALICE")) << "order 3 before 9";

    QStringList codes;
    for (const QVariant& language : dictionary.value(QStringLiteral("languages")).toList())
        codes << language.toMap().value(QStringLiteral("code")).toString();
    EXPECT_EQ(codes, QStringList({ QStringLiteral("en-US"), QStringLiteral("fr") }));

    // Starts below zero so that a first scene at 0 passes. Equal start times are allowed; only a
    // step backwards fails.
    double previous = -1;
    for (const QVariant& scene : dictionary.value(QStringLiteral("scenes")).toList()) {
        EXPECT_GE(scene.toMap().value(QStringLiteral("start")).toDouble(), previous);
        previous = scene.toMap().value(QStringLiteral("start")).toDouble();
        EXPECT_FALSE(scene.toMap().value(QStringLiteral("children")).toList().isEmpty());
    }
    EXPECT_TRUE(dictionaryRepresentationOfProject(nullptr, QString()).isEmpty());
}

class CloudAutoSync : public CloudProjectFixture {
protected:
    // The base part comes first because it creates the document. The cloud identifier is what
    // makes the project eligible for syncing; the end of the test removes it again.
    void SetUp() override
    {
        CloudProjectFixture::SetUp();
        document->project()->setCloudUUID(QStringLiteral("p-1"));
    }
    // The callbacks read the fixture's members at the time of each call, so a test can change
    // loggedIn or synchronising while the manager is running.
    void make()
    {
        ZNCloudAutoSyncServiceManager::Client client;
        client.loggedIn = [this] { return loggedIn; };
        client.synchronising = [this](const Document&) { return synchronising; };
        client.startSilentSync = [this](Document&) { ++syncs; };
        client.notify = [this](const QString& title, const QString&) { notifications << title; };
        manager = std::make_unique<ZNCloudAutoSyncServiceManager>(defaults, std::move(client));
        manager->startCloudAutoSyncServiceFor(*document);
    }
    // Moves the manual clock only, so an hour of waiting costs no real time.
    void wait(double seconds) { clock.advance(clockDuration(seconds)); }

    ManualClock clock;
    ScopedClock scoped { clock };
    std::unique_ptr<ZNCloudAutoSyncServiceManager> manager;
    bool loggedIn = true;
    bool synchronising = false;
    int syncs = 0;
    QStringList notifications;
};

TEST_F(CloudAutoSync, AttemptsFollowTheIntervalAndSkipWhatCannotSyncNow)
{
    make();
    wait(3600);
    EXPECT_EQ(syncs, 0) << "off by factory default";

    // Five seconds is below the least interval, so the manager uses 20. The waits that follow,
    // 19.9 and then 0.1, land on that limit and show that nothing starts early.
    defaults.setDouble(QString::fromLatin1(kZNCloudAutoSyncIntervalKey), 5);
    defaults.setBool(QString::fromLatin1(kZNCloudAutoSyncEnabledKey), true);
    drainEvents();
    EXPECT_EQ(manager->interval(), 20.0);
    wait(19.9);
    EXPECT_EQ(syncs, 0);
    wait(0.1);
    EXPECT_EQ(syncs, 1);

    // A skipped attempt does not stop the series: each case lets one interval pass without a sync,
    // and the next interval is still tried.
    manager->setCanSyncNow(false); // playing
    wait(20);
    EXPECT_EQ(syncs, 1);
    manager->setCanSyncNow(true);
    synchronising = true;
    wait(20);
    EXPECT_EQ(syncs, 1);
    synchronising = false;
    loggedIn = false;
    // Forty seconds hold two attempts, and each reports its failure. The list has just these two
    // entries, so the skips while playing or already synchronising were silent.
    wait(40);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(notifications, QStringList({ QStringLiteral("Cloud sync failed"), QStringLiteral("Cloud sync failed") }));
    loggedIn = true;
    wait(20);
    EXPECT_EQ(syncs, 2);

    // A new interval restarts the wait from now.
    wait(10);
    // Ten seconds of the old wait have passed. If they still counted, the next 110 would complete
    // 120 and start a sync; instead it takes the full 120 from the change.
    defaults.setDouble(QString::fromLatin1(kZNCloudAutoSyncIntervalKey), 120);
    drainEvents();
    wait(110);
    EXPECT_EQ(syncs, 2);
    wait(10);
    EXPECT_EQ(syncs, 3);

    // Not a cloud project: one attempt, then nothing more is planned.
    document->project()->setCloudUUID(std::nullopt);
    // This attempt comes due, finds no cloud identifier and leaves nothing pending. The further
    // 1200 seconds would have held ten more attempts.
    wait(120);
    EXPECT_FALSE(manager->isAttemptPending());
    wait(1200);
    EXPECT_EQ(syncs, 3);
}

} // namespace
} // namespace zn::test
