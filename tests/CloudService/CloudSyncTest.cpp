/*
 * Runs two users' copies of one project against a mock cloud service and checks what synchronising
 * does to the copies, the cloud and what the users are told. Ann's copy is opened from a file and
 * uploaded first; Bo's is made from a download. A test edits a copy, starts a run and pumps events
 * until it ends, then reads the project, the service's stored version, its request log and the
 * alerts or notices. Faults and prepared answers are armed on the service before the request that
 * is to meet them.
 */
#include "CloudService/Client/ZNCloudSync.h"

#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/ZNCloudProjectDictionary.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Document/FakeSheetView.h"
#include "Document/ZNDocumentStore.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationService.h"
#include "Platform/Notifications/DesktopNotificationService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/CloudMockService.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace zn::test {
namespace {

// One user's copy: a client, its synchronisation and its document.
struct Copy {
    Copy(UserDefaults& defaults, CloudMockService& service)
        : client(defaults, secrets, service.root()), sync(client, defaults)
    {
        client.setTrustedCertificates(service.server().trustedCertificates());
        // A document without a file has nowhere to be saved, so the end is reported at once;
        // otherwise it is reported when the save is over, whatever its result, as both arguments
        // are ignored. Each path has to call ended, since that is all the synchronisation hears of
        // the save.
        sync.setSaver([](Document& d, std::function<void()> ended) {
            if (d.fileURL().isEmpty()) {
                ended();
                return;
            }
            d.store().saveDocument([ended](bool, const ZNError&) { ended(); });
        });
    }
    ObjectContext* context() const { return document->managedObjectContext(); }
    ZNProject* project() const { return document->project(); }
    // Runs one synchronisation to its end.
    void syncNow(bool silent)
    {
        // Either call only starts the work, which goes on in the event loop, so the wait pumps
        // events until the document is no longer synchronising. The last drain lets calls queued
        // by the end of the run arrive before the test looks at anything.
        if (silent)
            sync.startSilentSyncWithCloudProject(*document);
        else
            sync.startSyncWithCloudProject(*document);
        EXPECT_TRUE(runUntil([&] { return !sync.isSynchronising(*document); }, 60000));
        drainEvents(6);
    }
    void edit(const std::function<void()>& change)
    {
        change();
        context()->processPendingChanges();
        drainEvents();
    }

    // Members are built in this order whatever the constructor's list says: secrets has to exist
    // before the client takes it, and the client before sync. They are destroyed in reverse, so
    // the document goes first.
    MemorySecretStore secrets;
    ZNCloudClient client;
    ZNCloudSync sync;
    std::unique_ptr<Document> document;
};

// The project as the cloud compares it, without what differs by copy (times of export,
// bookkeeping, marks).
QVariantMap comparable(QVariantMap dictionary)
{
    dictionary.remove(QStringLiteral("project"));
    // Written to JSON and read back, a dictionary made in memory gets the same types as one that
    // came over the network; a string list, for example, becomes a plain list of values. Equal
    // projects then compare as equal.
    QJsonDocument json = QJsonDocument::fromVariant(dictionary);
    QByteArray text = json.toJson(QJsonDocument::Compact);
    QVariantMap cleaned = QJsonDocument::fromJson(text).toVariant().toMap();
    // A std::function because the lambda calls itself: it goes down through dictionaries and lists
    // and takes the change mark out of each dictionary it meets.
    std::function<QVariant(const QVariant&)> strip = [&](const QVariant& value) -> QVariant {
        if (value.typeId() == QMetaType::QVariantMap) {
            QVariantMap map = value.toMap();
            map.remove(QStringLiteral("modifiedAfterSync"));
            for (auto it = map.begin(); it != map.end(); ++it)
                *it = strip(*it);
            return map;
        }
        if (value.typeId() == QMetaType::QVariantList) {
            QVariantList list = value.toList();
            for (QVariant& item : list)
                item = strip(item);
            return list;
        }
        return value;
    };
    return strip(cleaned).toMap();
}

QStringList uuidsOf(const QVariantMap& dictionary)
{
    QStringList uuids;
    for (const QVariant& scene : dictionary.value(QStringLiteral("scenes")).toList())
        for (const QVariant& line : scene.toMap().value(QStringLiteral("children")).toList())
            uuids.append(line.toMap().value(QStringLiteral("uuid")).toString());
    uuids.sort();
    return uuids;
}

// What each spoken line says, in the order of the scenes and lines.
QStringList spokenTextsOf(const QVariantMap& dictionary)
{
    QStringList texts;
    // Three levels down: scene, line, spoken line. Nothing is sorted, so comparing two results
    // also compares the order.
    for (const QVariant& scene : dictionary.value(QStringLiteral("scenes")).toList())
        for (const QVariant& line : scene.toMap().value(QStringLiteral("children")).toList())
            for (const QVariant& spoken : line.toMap().value(QStringLiteral("children")).toList())
                texts << spoken.toMap().value(QStringLiteral("text")).toString();
    return texts;
}

// Gives each test a running service with the users ann and bo, both logged in, and the fixture
// project open in a; b has no document until download() makes one. The helpers use gtest's fatal
// checks, which leave only the helper that failed, not the test that called it.
class CloudSyncTest : public testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        // Snapshots and the question about saving are turned off so that they add nothing to the
        // runs; the test of that question turns it on again.
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        defaults.setBool(QStringLiteral("zn_cloud_ask_saving"), false);
        service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee", false, ""});
        service.addUser("bo", {"pw-bo", "u-bo", "Bo", "Ek", false, ""});
        ASSERT_TRUE(service.start());
        logIn(a, "ann");
        logIn(b, "bo");

        // The project is built in a context of its own, saved and read back, because a document
        // read from a file has a fileURL, and that is what makes the saver above write it.
        ObjectContext built(ZNProjectModel::sharedModel());
        buildFixtureProject(built);
        const QString path = dir.filePath(QStringLiteral("a.znproj"));
        ZNError error;
        ASSERT_TRUE(built.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        a.document = std::make_unique<Document>(&defaults);
        ASSERT_TRUE(a.document->readFromURL(path, &error)) << error.message.toStdString();
        a.document->windowControllerDidLoadNib();
        drainEvents();
    }
    void TearDown() override
    {
        // The documents are closed while the clients, the service and the defaults are still
        // there; the fixture's members go only after this.
        for (Copy* copy : {&a, &b})
            if (copy->document)
                copy->document->close();
        // Puts scripted alerts back in case the test installed an alert service of its own, so
        // that none is left for the next test.
        installScriptedAlerts();
    }
    void logIn(Copy& copy, const char* user)
    {
        bool done = false;
        // Logging in takes two steps: the password is sent, and a successful answer is handed to
        // mfaLogInFor. done is set on a refusal too, so the wait ends at once and the check of
        // loggedIn reports it.
        copy.client.mfaLogIn(QString::fromLatin1(user), QStringLiteral("pw-") + QString::fromLatin1(user), QString(),
                             [&](const ZNCloudResponse& r) {
                                 if (r.success)
                                     copy.client.mfaLogInFor(QString::fromLatin1(user), r.answer.toMap());
                                 done = true;
                             });
        ASSERT_TRUE(runUntil([&] { return done; }, 60000));
        ASSERT_TRUE(copy.client.loggedIn());
    }
    // The other copy opens the cloud's project as a download brings it.
    void download(Copy& copy, const QString& uuid)
    {
        const std::optional<CloudMockService::Project> stored = service.project(uuid.toStdString());
        ASSERT_TRUE(stored);
        bool got = false;
        QVariantMap dictionary;
        copy.client.downloadProject(uuid, [&](const ZNCloudResponse& r) {
            got = true;
            dictionary = r.answer.toMap();
        });
        ASSERT_TRUE(runUntil([&] { return got; }, 60000));
        ASSERT_FALSE(dictionary.isEmpty());
        const QString file = dir.filePath(QStringLiteral("download.json"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument::fromVariant(dictionary).toJson());
        out.close();
        bool persisted = false;
        copy.document = std::make_unique<Document>(&defaults);
        Document::Hooks hooks;
        // The hook passes the downloaded project on to the copy's own synchronisation. It is set
        // before the window is loaded, together with the file to import, the project section and
        // the synchronising state, because after the load the helper only waits for the hook to be
        // called.
        hooks.persistCloudProject = [&](const QVariantMap& project) {
            copy.sync.persistDownloadedProject(*copy.document, project);
            persisted = true;
        };
        copy.document->setHooks(std::move(hooks));
        copy.document->setURLToImport(file, true);
        copy.document->setInitialCloudProject(dictionary.value(QStringLiteral("project")).toMap());
        copy.document->setSyncronising(true);
        copy.document->windowControllerDidLoadNib();
        ASSERT_TRUE(runUntil([&] { return persisted; }, 60000));
        drainEvents(6);
    }
    // Ann uploads the project and Bo downloads it. Every notice of either copy is kept as
    // "ann|title|message" or "bo|title|message".
    QString shareWithNotices()
    {
        a.syncNow(false);
        const QString uuid = a.project()->cloudUUID().value_or(QString());
        download(b, uuid);
        // Notices are recorded only from here on, so the upload and the download above leave none
        // in the list. The lambda takes the pointer copy by value, as the loop variable is gone
        // when a notice comes.
        for (Copy* copy : {&a, &b})
            copy->sync.setNotifier([this, copy](const QString& title, const QString& message) {
                toldNotices << QString::fromLatin1(copy == &a ? "ann|" : "bo|") + title + u'|' + message;
            });
        return uuid;
    }
    // The notices and alerts whose title or text holds the words.
    QStringList told(const char* words) const
    {
        // Silent runs tell through the notifier and runs by hand through alerts, so both are
        // searched and a test can use one check for either. A recorded notice is searched whole,
        // its "ann|" or "bo|" included, an alert by its title alone; alerts come back without that
        // prefix.
        QStringList found = toldNotices.filter(QString::fromLatin1(words));
        for (const AlertRequest& request : alerts->requests())
            if (request.title.contains(QString::fromLatin1(words)))
                found << request.title + u'|' + request.message;
        return found;
    }
    void forgetNotices()
    {
        toldNotices.clear();
        alerts->clear();
    }
    // sceneIndex: of the scenes by start (the first upload gives every object a new identifier).
    ZNFilmedLine* newLine(Copy& copy, int sceneIndex, double start, const QString& uuid, const QString& text)
    {
        // Makes a filmed line with one spoken line at its start, in the default language. The
        // spoken line's identifier is derived from the line's, "F-A" giving "F-A-sp". The changes
        // are not processed here, so callers wrap the call in edit().
        ObjectContext* c = copy.context();
        auto* line = c->insert<ZNFilmedLine>();
        line->setProject(copy.project());
        line->setParent(copy.project()->allSortedScenes().at(sceneIndex));
        line->setStart(start);
        line->setUuid(uuid);
        line->setName(QString());
        line->setCreatedAt(QDateTime::currentDateTimeUtc());
        auto* spoken = c->insert<ZNSpokenLine>();
        spoken->setProject(copy.project());
        spoken->setParent(line);
        spoken->setLanguage(ZNLanguage::currentDefaultLanguageInContext(c));
        spoken->setName(text);
        spoken->setStartOffset(0.0);
        spoken->setDuration(1.0);
        spoken->setUuid(uuid + QStringLiteral("-sp"));
        spoken->setCreatedAt(QDateTime::currentDateTimeUtc());
        return line;
    }
    // A line's wording in the default language, the lines taken by start.
    static void reword(Copy& copy, const QString& text, std::size_t line = 0)
    {
        copy.edit([&] {
            std::vector<ZNFilmedLine*> lines = copy.context()->fetch<ZNFilmedLine>();
            // Sorted by start because the fetch asks for no order; an index then means the same
            // line in both copies, as long as the lines start at different times.
            std::sort(lines.begin(), lines.end(), [](auto* x, auto* y) { return x->start() < y->start(); });
            ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(copy.context());
            ASSERT_LT(line, lines.size());
            lines[line]->spokenLineInLanguage(language)->setScriptText(text);
        });
    }
    QVariantMap dictionaryOf(const Copy& copy) const
    {
        return dictionaryRepresentationOfProject(copy.project(), QString());
    }

    // Order matters: defaults takes its path from dir, and the copies take defaults and service in
    // their constructors. At the end the copies go before what they were given, and before
    // toldNotices, which their notifiers write to.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    QStringList toldNotices; // of shareWithNotices
    CloudMockService service;
    Copy a{defaults, service};
    Copy b{defaults, service};
};

TEST_F(CloudSyncTest, TheFirstUploadMakesACloudProjectInStep)
{
    // Becoming a cloud project gives the project the cloud's movie: the media in use is asked again.
    int mediaChanges = 0;
    ScopedObserver mediaObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification), a.document->notificationObject(),
        [&mediaChanges](const Notification&) { ++mediaChanges; }));
    a.syncNow(false);
    EXPECT_EQ(mediaChanges, 1);
    ZNProject* project = a.project();
    const QString uuid = project->cloudUUID().value_or(QString());
    ASSERT_FALSE(uuid.isEmpty());
    // One upload puts the three counters level at 1: the cloud's version, the copy's own, and the
    // own version last synchronised. With no mark left on the project or its lines, there is
    // nothing to push.
    EXPECT_EQ(project->remoteVersion(), 1);
    EXPECT_EQ(project->localVersion(), 1);
    EXPECT_EQ(project->lastSynchronisedLocalVersion(), 1);
    EXPECT_FALSE(project->modifiedAfterSync().value_or(false));
    for (ZNFilmedLine* line : a.context()->fetch<ZNFilmedLine>())
        EXPECT_FALSE(line->modifiedAfterSync().value_or(false));
    const std::optional<CloudMockService::Project> stored = service.project(uuid.toStdString());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, 1);
    EXPECT_EQ(comparable(stored->dictionary.toVariantMap()), comparable(dictionaryOf(a)));
    EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().title.toStdString();

    // Nothing changed: the check finds the project up to date and sends nothing more.
    const std::size_t requests = service.server().requestLog().size();
    a.syncNow(true);
    // One request is the check alone; a push would have made it two.
    EXPECT_EQ(service.server().requestLog().size(), requests + 1);
    EXPECT_EQ(service.project(uuid.toStdString())->version, 1);

    // A local edit: the check answers 304 and the project is pushed.
    a.edit([&] { a.project()->setName(QStringLiteral("Spot 12 (final)")); });
    a.syncNow(true);
    EXPECT_EQ(service.project(uuid.toStdString())->version, 2);
    EXPECT_EQ(a.project()->localVersion(), 2);
    EXPECT_EQ(mediaChanges, 1) << "the same cloud project has the same movie";
}

TEST_F(CloudSyncTest, TwoCopiesEditingInParallelEndInStepWithNothingLost)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    download(b, uuid);
    ASSERT_TRUE(b.project());
    EXPECT_EQ(b.project()->cloudUUID(), uuid);
    // The two copies have to start equal, or the comparison at the end would prove nothing about
    // the merge.
    EXPECT_EQ(comparable(dictionaryOf(b)), comparable(dictionaryOf(a)));

    QString goneUUID;
    a.edit([&] {
        newLine(a, 0, 3610.0, QStringLiteral("F-A"), QStringLiteral("Added by Ann"));
        auto* german = a.context()->insert<ZNLanguage>();
        german->setCode(QStringLiteral("de"));
        german->setName(QStringLiteral("German"));
    });
    b.edit([&] {
        newLine(b, 1, 3665.0, QStringLiteral("F-B"), QStringLiteral("Added by Bo"));
        ZNCharacter* bob = nullptr;
        for (ZNCharacter* c : b.context()->fetch<ZNCharacter>())
            if (c->name() == QStringLiteral("BOB"))
                bob = c;
        ASSERT_TRUE(bob);
        bob->setName(QStringLiteral("ROBERT"));
        ZNFilmedLine* gone = nullptr;
        for (ZNFilmedLine* line : b.context()->fetch<ZNFilmedLine>())
            if (line->start() == 3661.0)
                gone = line;
        ASSERT_TRUE(gone);
        goneUUID = gone->uuid().value_or(QString());
        ZNError error;
        ASSERT_TRUE(b.context()->deleteObject(gone, &error));
    });

    // Bo goes first, so his changes are in the cloud when Ann's run meets them with hers. Bo's
    // second run then takes the joined project, and Ann's second has nothing left to add.
    b.syncNow(true);
    a.syncNow(true);
    b.syncNow(true);
    a.syncNow(true);

    const QVariantMap server = service.project(uuid.toStdString())->dictionary.toVariantMap();
    EXPECT_EQ(comparable(dictionaryOf(a)), comparable(dictionaryOf(b)));
    EXPECT_EQ(comparable(dictionaryOf(a)), comparable(server));
    const QStringList lines = uuidsOf(server);
    EXPECT_TRUE(lines.contains(QStringLiteral("F-A"))) << lines.join(u',').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("F-B"))) << lines.join(u',').toStdString();
    EXPECT_FALSE(lines.contains(goneUUID)) << lines.join(u',').toStdString();
    // Three lines in the fixture, less the one Bo deleted, plus F-A and F-B: 3 - 1 + 2 = 4. A line
    // duplicated by the merge would raise the count.
    EXPECT_EQ(lines.size(), 4) << "two of the fixture's, one from each copy";
    QStringList characters;
    for (const QVariant& c : server.value(QStringLiteral("characters")).toList())
        characters << c.toMap().value(QStringLiteral("name")).toString();
    EXPECT_TRUE(characters.contains(QStringLiteral("ROBERT"))) << characters.join(u',').toStdString();
    QStringList languages;
    for (const QVariant& l : server.value(QStringLiteral("languages")).toList())
        languages << l.toMap().value(QStringLiteral("code")).toString();
    EXPECT_TRUE(languages.contains(QStringLiteral("de"))) << languages.join(u',').toStdString();
}

TEST_F(CloudSyncTest, AFailedPushEndsTheMarkAndAnEditDuringAPushStillReachesTheCloud)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());

    // The edit is made once, before both failures, so an attempt that counted as a change itself
    // would show as a local version of 3.
    a.edit([&] { a.project()->setName(QStringLiteral("Renamed")); });
    // The push refused, then cut off half-way: each ends the synchronisation, the project as it was.
    const std::function<void()> failures[] = {
        [&] {
            service.answerNext("/api/v1/project/sync", {500, "", ""});
        },
        [&] {
            // The fault is bound to the push's path, so the check before it still gets its answer.
            service.server().failNext({TlsMockServer::Fault::Kind::DropConnection, {}, 0, "/api/v1/project/sync"});
        },
    };
    for (const auto& failPush : failures) {
        failPush();
        a.syncNow(true);
        EXPECT_FALSE(a.document->syncronising());
        EXPECT_EQ(service.project(uuid.toStdString())->version, 1);
        EXPECT_EQ(a.project()->localVersion(), 2) << "the edit still waits for its push";
        EXPECT_EQ(a.project()->name(), QStringLiteral("Renamed"));
    }

    // An edit made while the push is on its way.
    a.sync.startSilentSyncWithCloudProject(*a.document);
    // The last logged request may still be the POST of an attempt above, so the run's own GET is
    // awaited first; only then does a POST at the end of the log mean this run's push.
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<MockRequest> log = service.server().requestLog();
            return !log.empty() && log.back().method == "GET";
        },
        60000));
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<MockRequest> log = service.server().requestLog();
            return log.back().method == "POST" || !a.sync.isSynchronising(*a.document);
        },
        60000));
    a.edit([&] { newLine(a, 0, 3612.0, QStringLiteral("F-LATE"), QStringLiteral("Late")); });
    ASSERT_TRUE(runUntil([&] { return !a.sync.isSynchronising(*a.document); }, 60000));
    drainEvents(6);
    // The late edit has to leave the copy ahead of the cloud; equal versions would say that there
    // is nothing to push, and the line would stay in this copy alone.
    EXPECT_GT(a.project()->localVersion().value_or(0), a.project()->remoteVersion().value_or(0));
    a.syncNow(true);
    EXPECT_TRUE(
        uuidsOf(service.project(uuid.toStdString())->dictionary.toVariantMap()).contains(QStringLiteral("F-LATE")));
}

// The cloud's copy as a 409 brings it: the project's identifier and a newer version, with lists.
std::string conflictBody(const QString& uuid, const QVariantMap& lists, const QVariant& cloudUuid = {})
{
    // Version 5 is ahead of the 1 a copy holds after its first upload, which makes the cloud's
    // copy the newer one. cloudUuid replaces the identifier when it is given, and being a QVariant
    // it can also be of a wrong type, such as the number 12.
    QVariantMap body = lists;
    body.insert(QStringLiteral("project"),
                QVariantMap{{QStringLiteral("cloudUuid"), cloudUuid.isValid() ? cloudUuid : QVariant(uuid)},
                            {QStringLiteral("remoteVersion"), 5},
                            {QStringLiteral("exportedTime"), double(QDateTime::currentSecsSinceEpoch())}});
    return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
}

TEST_F(CloudSyncTest, AWrongCloudProjectOrAMergeTakingMostOfTheProjectIsRefusedAndNothingChanges)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    const QVariantMap stored = service.project(uuid.toStdString())->dictionary.toVariantMap();
    QVariantMap linesGone = stored;
    QVariantList scenes = linesGone.value(QStringLiteral("scenes")).toList();
    for (QVariant& scene : scenes) {
        QVariantMap map = scene.toMap();
        map.remove(QStringLiteral("children"));
        scene = map;
    }
    linesGone.insert(QStringLiteral("scenes"), scenes);
    linesGone.remove(QStringLiteral("project"));
    QVariantMap languagesOnly{{QStringLiteral("languages"), stored.value(QStringLiteral("languages"))}};
    // A list lost on the way is not an emptied one.
    const auto without = [&stored](const char* list) {
        QVariantMap copy = stored;
        copy.remove(QString::fromLatin1(list));
        return copy;
    };
    QVariantMap charactersEmptied = stored;
    charactersEmptied.insert(QStringLiteral("characters"), QVariantList());
    QVariantMap scenesEmptied = stored;
    scenesEmptied.insert(QStringLiteral("scenes"), QVariantList());
    // The first line kept, the other two gone: few, but most of the script.
    QVariantMap twoLinesGone = stored;
    QVariantList trimmed = twoLinesGone.value(QStringLiteral("scenes")).toList();
    bool kept = false;
    // With the fixture's two scenes and three lines, the first scene that has lines keeps its
    // first one, and kept then empties the scenes after it. That leaves 1 line of 3, hence "remove
    // 2 of 3 lines" below.
    for (QVariant& scene : trimmed) {
        QVariantMap map = scene.toMap();
        QVariantList children = map.value(QStringLiteral("children")).toList();
        children = kept ? QVariantList() : children.mid(0, 1);
        kept = kept || !children.isEmpty();
        map.insert(QStringLiteral("children"), children);
        scene = map;
    }
    twoLinesGone.insert(QStringLiteral("scenes"), trimmed);
    const QVariantMap lineWithTextStart{
        {QStringLiteral("scenes"),
         QVariantList{
             QVariantMap{{"uuid", "s1"}, {"children", QVariantList{QVariantMap{{"uuid", "l1"}, {"start", "soon"}}}}}}}};

    struct Case {
        const char* name;
        std::string body;
        const char* problem; // a part of the message
    };
    // The cases are of four kinds: lists that are absent, merges that would remove too much,
    // values of a wrong type, and identifiers of another project or of no valid form. In "wrong
    // types" both the identifier and the scenes are wrong, and the message expected is the one on
    // the identifier.
    const Case cases[] = {
        {"no lists at all", conflictBody(uuid, {}), "has no \"scenes\" list"},
        {"no characters list", conflictBody(uuid, without("characters")),
         "has no \"characters\" list, and this copy has 2"},
        {"no scenes list", conflictBody(uuid, without("scenes")), "has no \"scenes\" list"},
        {"no languages list", conflictBody(uuid, without("languages")), "has no \"languages\" list"},
        {"every character gone", conflictBody(uuid, charactersEmptied), "remove 2 of 2 characters"},
        {"every scene gone", conflictBody(uuid, scenesEmptied), "remove 2 of 2 scenes"},
        {"two of three lines gone", conflictBody(uuid, twoLinesGone), "remove 2 of 3 lines"},
        {"wrong types", conflictBody(uuid, {{"scenes", QVariantList{12, 13}}}, 12), "\"cloudUuid\" is not a text"},
        {"items that are not dictionaries", conflictBody(uuid, {{"scenes", QVariantList{12, 13}}}),
         "\"scenes\", item 1 is not a dictionary"},
        {"a line's start as text", conflictBody(uuid, lineWithTextStart), "\"start\" is not a number"},
        {"another project", conflictBody(uuid, languagesOnly, QStringLiteral("other-project")), "other-project"},
        {"an identifier naming a path", conflictBody(uuid, languagesOnly, QStringLiteral("../../etc")), "not valid"},
        {"every line gone", conflictBody(uuid, linesGone), "remove 3 of 3 lines"},
    };
    const QVariantMap before = comparable(dictionaryOf(a));
    for (const Case& c : cases) {
        for (const bool silent : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (silent ? " (silent)" : ""));
            alerts->clear();
            const std::size_t requests = service.server().requestLog().size();
            // Replaces the service's answer to the check only; its stored project is untouched, so
            // the version there has to be 1 afterwards.
            service.answerNext("/api/v1/project/" + uuid.toStdString() + "/sync", {409, c.body});
            a.syncNow(silent);
            EXPECT_EQ(comparable(dictionaryOf(a)), before);
            EXPECT_EQ(a.project()->cloudUUID(), uuid);
            // The body said 5. Taking that number without the content would make the copy look up
            // to date with changes it never received.
            EXPECT_EQ(a.project()->remoteVersion(), 1);
            EXPECT_EQ(service.server().requestLog().size(), requests + 1) << "the check, and no push";
            EXPECT_EQ(service.project(uuid.toStdString())->version, 1);
            // A refusal is shown as an alert in a silent run as well. The list was cleared for
            // this run, so the count is its own.
            ASSERT_EQ(alerts->requests().size(), 1u);
            EXPECT_EQ(alerts->requests().front().title,
                      QStringLiteral("The cloud's copy of the project was not merged."));
            EXPECT_TRUE(alerts->requests().front().message.contains(QString::fromLatin1(c.problem)))
                << alerts->requests().front().message.toStdString();
        }
    }
}

// The labels the project shows: its start, each scene's, each line's in and out.
QStringList labelsOf(ZNProject& project)
{
    // Labels are compared instead of seconds, because times may differ by less than a frame and
    // still show the same label.
    const ZNTimeCodeOption& option = *project.timeCodeOption();
    QStringList labels{project.masterStartOffsetTimecode()};
    for (ZNScene* scene : project.allSortedScenes()) {
        labels << option.timeCodeStringFromTimeInterval(scene->start().value_or(0.0));
        for (ZNFilmedLine* line : scene->sortedFilmedLine())
            labels << line->startTimeCode() + u'-' + line->endTimeCode();
    }
    return labels;
}

// Every time on the timeline of a cloud copy's lists, multiplied.
QVariant timesScaled(const QVariant& value, double ratio)
{
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = timesScaled(item, ratio);
        return list;
    }
    if (value.typeId() != QMetaType::QVariantMap)
        return value;
    QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Values under these four names are scaled; others are searched further down, so that the
        // lines in a scene and the spoken lines in a line are reached. Anything else that is
        // neither a list nor a dictionary comes back unchanged.
        static const QStringList times{"start", "startOffset", "duration", "time"};
        *it = times.contains(it.key()) ? QVariant(it->toDouble() * ratio) : timesScaled(*it, ratio);
    }
    return map;
}

// The cloud's copy as a build before the exact rates pushed it: "version" 1 and every time counted
// at the rate as a float (23.976f, 0.87 frame behind 24000/1001 at ten hours), with another
// wording of one line. Merged, every line keeps the label it shows and the new wording comes in.
// The builds that counted 23.976 exactly pushed "version" 1 too, with times on its exact frames.
class CloudSyncOfEarlierBuilds : public CloudSyncTest, public ::testing::WithParamInterface<bool> { };

TEST_P(CloudSyncOfEarlierBuilds, ACloudCopyOfAnEarlierBuildMergesOntoTheLabelsItShows)
{
    const bool countedExactly = GetParam();
    // The float is about 23.9759998 and the exact rate about 23.9760240. The difference is one
    // part in a million, which adds up to 0.036 seconds at ten hours.
    const float rate = 23.976f;
    const double exact = 24000.0 / 1001.0;
    a.edit([&] {
        // Nine hours later (the start at 10:00:00:00), each time on a frame.
        ZNProject* project = a.project();
        project->setTimeCodeOptionWithFramerate(rate, false, false);
        // Shifts a time by 32436 seconds and rounds it to a whole frame. A start of 3600 becomes
        // 36036 seconds, which times 24000/1001 is 864000 frames, or 10 x 3600 x 24: the label
        // 10:00:00:00 checked below.
        const auto onFrame = [&](double t) { return std::round((t + 32436.0) * exact) / exact; };
        project->setMasterStartOffsetTime(onFrame(project->masterStartOffsetTime()));
        for (ZNScene* scene : a.context()->fetch<ZNScene>())
            scene->setStart(onFrame(scene->start().value_or(0.0)));
        for (ZNFilmedLine* line : a.context()->fetch<ZNFilmedLine>())
            line->setStart(onFrame(line->start().value_or(0.0)));
    });
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    const QStringList shown = labelsOf(*a.project());
    ASSERT_EQ(shown.front(), QStringLiteral("10:00:00:00"));

    QVariantMap cloud = service.project(uuid.toStdString())->dictionary.toVariantMap();
    // A frame counted at the lower rate lies later in seconds, by exact / rate: 864000 frames are
    // 36036 seconds at the exact rate and about 36036.036 at the float. For a build that counted
    // exactly the lists stay as they are.
    for (const char* list : {"scenes", "markers", "detectionSymbols"})
        if (!countedExactly)
            cloud.insert(QString::fromLatin1(list), timesScaled(cloud.value(QString::fromLatin1(list)), exact / rate));
    // The containers are taken out of their QVariants by value, so the one text is changed in a
    // copy and each level is put back into the one above it, from the spoken line up to the
    // scenes.
    QVariantList scenes = cloud.value(QStringLiteral("scenes")).toList();
    QVariantMap scene = scenes.front().toMap();
    QVariantList lines = scene.value(QStringLiteral("children")).toList();
    QVariantMap line = lines.front().toMap();
    QVariantList spoken = line.value(QStringLiteral("children")).toList();
    QVariantMap reworded = spoken.front().toMap();
    reworded.insert(QStringLiteral("text"), QStringLiteral("Reworded by Bo"));
    reworded.remove(QStringLiteral("words"));
    spoken.front() = reworded;
    line.insert(QStringLiteral("children"), spoken);
    lines.front() = line;
    scene.insert(QStringLiteral("children"), lines);
    scenes.front() = scene;
    cloud.insert(QStringLiteral("scenes"), scenes);
    // This section says how the times were counted: the rate as the float gives it, and version 1,
    // which both kinds of build sent. Remote version 5 makes the cloud's copy newer than the local
    // one.
    cloud.insert(QStringLiteral("project"),
                 QVariantMap{{QStringLiteral("cloudUuid"), uuid},
                             {QStringLiteral("remoteVersion"), 5},
                             {QStringLiteral("exportedTime"), double(QDateTime::currentSecsSinceEpoch())},
                             {QStringLiteral("fps"), double(rate)},
                             {QStringLiteral("version"), 1}});
    service.answerNext("/api/v1/project/" + uuid.toStdString() + "/sync",
                       {409, QJsonDocument::fromVariant(cloud).toJson(QJsonDocument::Compact).toStdString()});
    a.syncNow(false);
    EXPECT_EQ(labelsOf(*a.project()), shown);
    // The labels would also agree if the cloud's copy had been refused; the new wording shows that
    // it was merged.
    EXPECT_TRUE(spokenTextsOf(dictionaryOf(a)).contains(QStringLiteral("Reworded by Bo")))
        << spokenTextsOf(dictionaryOf(a)).join(u'|').toStdString();
}

// false scales the times to the float's rate, true leaves them on the exact frames.
INSTANTIATE_TEST_SUITE_P(AsFloat, CloudSyncOfEarlierBuilds, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Exactly, CloudSyncOfEarlierBuilds, ::testing::Values(true));

TEST_F(CloudSyncTest, IdentifiersThatAreNotTheServicesAreNeverSentNorTaken)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());

    // An answer naming a path for the project is not taken into the bookkeeping.
    a.edit([&] { a.project()->setName(QStringLiteral("Renamed")); });
    // Answers the push as a success, with an identifier that would lead out of the path if an
    // address were built from it, and with version 9. Neither may be taken.
    service.answerNext("/api/v1/project/sync",
                       {200, R"({"project":{"cloudUuid":"../../../etc/passwd","remoteVersion":9}})"});
    a.syncNow(true);
    EXPECT_EQ(a.project()->cloudUUID(), uuid);
    EXPECT_NE(a.project()->remoteVersion(), 9);

    // A project holding such an identifier asks nothing of the service and says why.
    a.project()->setPrimitive(ZNProject::CloudUUID, std::optional<QString>(QStringLiteral("../../../etc/passwd")));
    alerts->clear();
    const std::size_t requests = service.server().requestLog().size();
    a.syncNow(false);
    // The count is unchanged, so the identifier is checked before a request is made from it. This
    // early end also has to clear the synchronising state, or the document would stay in it.
    EXPECT_EQ(service.server().requestLog().size(), requests);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_TRUE(alerts->requests().front().message.contains(QStringLiteral("is not valid")));
    EXPECT_FALSE(a.document->syncronising());
}

TEST_F(CloudSyncTest, TheEndMessageNamesTheLinesOfTheOtherCopyWhoseWordingWasReplaced)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    download(b, uuid);
    // Both reword the same line, the first by start. Ann's run pushes hers, so Bo's run, coming
    // later, meets a newer cloud wording for a line he has edited too.
    reword(a, QStringLiteral("Ann's wording"));
    reword(b, QStringLiteral("Bo's wording"));
    a.syncNow(true);
    alerts->clear();
    b.syncNow(false);

    // The later synchronisation wins, and says whose wording it replaced.
    const QVariantMap server = service.project(uuid.toStdString())->dictionary.toVariantMap();
    const QStringList wording = spokenTextsOf(server);
    EXPECT_TRUE(wording.contains(QStringLiteral("Bo's wording"))) << wording.join(u'|').toStdString();
    EXPECT_FALSE(wording.contains(QStringLiteral("Ann's wording"))) << wording.join(u'|').toStdString();
    std::vector<AlertRequest> told;
    for (const AlertRequest& request : alerts->requests())
        if (request.title == QStringLiteral("Lines edited in both copies"))
            told.push_back(request);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told.front().message.contains(QStringLiteral("Ann's wording"))) << told.front().message.toStdString();
    EXPECT_EQ(told.front().style, AlertRequest::Style::Informational);

    // Silent, the same words come as a notification.
    QStringList notes;
    // Only Ann's copy gets a notifier and this time she comes last, so the one note is about Bo's
    // wording, which hers replaces.
    a.sync.setNotifier([&notes](const QString& title, const QString& message) { notes << title + u'|' + message; });
    reword(a, QStringLiteral("Ann again"));
    reword(b, QStringLiteral("Bo again"));
    b.syncNow(true);
    a.syncNow(true);
    ASSERT_EQ(notes.size(), 1) << notes.join(u'\n').toStdString();
    EXPECT_TRUE(notes.front().startsWith(QStringLiteral("Lines edited in both copies|")));
    EXPECT_TRUE(notes.front().contains(QStringLiteral("Bo again")));
}

// The same line edited in both copies: the copy that synchronises later keeps its wording, and the
// copy whose wording it replaced hears of it at its own next synchronisation, once, by hand as
// silently. A line the other copy edited after it had taken this copy's wording is no conflict.
TEST_F(CloudSyncTest, TheCopyWhoseWordingWasReplacedIsToldAtItsNextSynchronisation)
{
    shareWithNotices();
    const char* const kReplaced = "Your wording was replaced";
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silently" : "by hand");
        // The round's number is in the texts, 0 by hand and 1 silently, so a message left from the
        // first round cannot pass for one of the second.
        const QString annText = QStringLiteral("Ann's wording ") + QString::number(silent);
        const QString boText = QStringLiteral("Bo's wording ") + QString::number(silent);
        reword(a, annText);
        reword(b, boText);
        // Ann pushes, then Bo's run merges: his wording stays and he is told that the line was
        // edited in both copies. What Ann's run said is dropped in between.
        a.syncNow(silent);
        forgetNotices();
        b.syncNow(silent);
        EXPECT_EQ(told("edited in both").size(), 1) << toldNotices.join(u'\n').toStdString();
        EXPECT_TRUE(told(kReplaced).isEmpty()) << "the copy that kept its wording replaced nothing of its own";

        forgetNotices();
        // Only now does Ann's copy learn that its wording is gone. The message has to name who
        // edited the lines and quote both texts, as hers is no longer in the project.
        a.syncNow(silent);
        EXPECT_EQ(spokenTextsOf(dictionaryOf(a)), spokenTextsOf(dictionaryOf(b)));
        const QStringList replaced = told(kReplaced);
        ASSERT_EQ(replaced.size(), 1) << toldNotices.join(u'\n').toStdString();
        EXPECT_TRUE(replaced.front().contains(QStringLiteral("bo edited these lines")))
            << replaced.front().toStdString();
        EXPECT_TRUE(replaced.front().contains(annText)) << replaced.front().toStdString();
        EXPECT_TRUE(replaced.front().contains(boText)) << replaced.front().toStdString();
        if (silent) {
            EXPECT_TRUE(replaced.front().startsWith(QStringLiteral("ann|"))) << replaced.front().toStdString();
        }
        EXPECT_TRUE(told("edited in both").isEmpty());

        // Told once: the next synchronisations of both copies say nothing more.
        forgetNotices();
        b.syncNow(silent);
        a.syncNow(silent);
        EXPECT_TRUE(told(kReplaced).isEmpty()) << told(kReplaced).join(u'\n').toStdString();
    }

    // Bo rewords Ann's line after his copy took her wording: an ordinary edit, nobody is told.
    reword(a, QStringLiteral("Ann's third"));
    a.syncNow(true);
    b.syncNow(true);
    reword(b, QStringLiteral("Bo's answer to it"));
    b.syncNow(true);
    forgetNotices();
    a.syncNow(true);
    EXPECT_TRUE(spokenTextsOf(dictionaryOf(a)).contains(QStringLiteral("Bo's answer to it")));
    EXPECT_TRUE(told(kReplaced).isEmpty()) << told(kReplaced).join(u'\n').toStdString();
    EXPECT_TRUE(told("edited in both").isEmpty());
}

// Each copy's silent synchronisation in turn, nobody editing: once the edit made in both copies
// has gone round, a merge that only takes the cloud's changes pushes nothing, and the cloud's
// version stops moving.
TEST_F(CloudSyncTest, TwoCopiesSynchronisingInTurnSettleOnOneVersion)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    download(b, uuid);
    reword(a, QStringLiteral("Ann's wording"));
    reword(b, QStringLiteral("Bo's wording"));

    QStringList versions;
    // In the first round Ann pushes and Bo merges over it and pushes; in the second Ann takes his
    // wording. From there on a run that pushed would show as a rising version.
    for (int round = 0; round < 6; ++round) {
        a.syncNow(true);
        b.syncNow(true);
        versions << QString::number(service.project(uuid.toStdString())->version);
    }
    const std::string seen = versions.join(u' ').toStdString();
    // Drops the first round, in which versions still move, and compares the other five with the
    // second round's: "3 3 3 3 3 3" passes, "3 4 5 6 7 8" does not.
    EXPECT_EQ(versions.mid(1), QStringList(5, versions.at(1))) << "the cloud's versions by round: " << seen;
    const QVariantMap server = service.project(uuid.toStdString())->dictionary.toVariantMap();
    const QStringList wording = spokenTextsOf(server);
    EXPECT_TRUE(wording.contains(QStringLiteral("Bo's wording"))) << "the later synchronisation's";
    EXPECT_EQ(spokenTextsOf(dictionaryOf(a)), wording);
    EXPECT_EQ(spokenTextsOf(dictionaryOf(b)), wording);
    EXPECT_EQ(a.project()->remoteVersion(), b.project()->remoteVersion());
}

// Each copy edits a line of its own: the merge keeps both, and no line is said to be edited in
// both copies, though this copy's wording differs from the cloud's wherever it edited.
TEST_F(CloudSyncTest, LinesEditedInOneCopyOnlyAreNotNamedAsEditedInBoth)
{
    const QString uuid = shareWithNotices();
    struct Round {
        const char* how;
        bool silent;
    };
    for (const Round round : {Round{"by hand", false}, Round{"silently", true}}) {
        SCOPED_TRACE(round.how);
        const QString annText = QStringLiteral("Ann's line ") + QString::fromLatin1(round.how);
        const QString boText = QStringLiteral("Bo's line ") + QString::fromLatin1(round.how);
        reword(a, annText, 0);
        reword(b, boText, 1);
        forgetNotices();
        // Ann pushes, Bo merges and pushes, and Ann's second run takes his line, after which both
        // copies and the cloud can be compared.
        a.syncNow(round.silent);
        b.syncNow(round.silent);
        a.syncNow(round.silent);
        const QStringList both = told("edited in both");
        EXPECT_TRUE(both.isEmpty()) << both.join(u'\n').toStdString();
        const QStringList wording = spokenTextsOf(service.project(uuid.toStdString())->dictionary.toVariantMap());
        EXPECT_TRUE(wording.contains(annText)) << wording.join(u'|').toStdString();
        EXPECT_TRUE(wording.contains(boText)) << wording.join(u'|').toStdString();
        EXPECT_EQ(spokenTextsOf(dictionaryOf(a)), wording);
        EXPECT_EQ(spokenTextsOf(dictionaryOf(b)), wording);
    }
}

// An automatic synchronisation's notice goes to the desktop; where no notification server takes
// it, the project's window shows it instead of the log alone.
TEST_F(CloudSyncTest, ANoticeNobodyShowsComesToTheProjectsWindow)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    download(b, uuid);
    struct Case {
        const char* desktop;
        std::function<std::unique_ptr<NotificationService>()> make;
        bool shownInWindow;
    };
    // Points to the recorder that NotificationService owns once it is installed. It is set to null
    // before each round, as the pointer is of no use after another service has taken its place.
    RecordingNotificationService* recording = nullptr;
    // make is called only when the case's turn comes, so a service is built right before it is
    // installed. The name "no-bus" belongs to no connection, so the desktop service has nothing to
    // send its notice over.
    const Case cases[] = {
        {"a notification server",
         [&] {
             auto notices = std::make_unique<RecordingNotificationService>();
             recording = notices.get();
             return notices;
         },
         false},
        {"no session bus",
         [] { return std::make_unique<DesktopNotificationService>(QDBusConnection(QStringLiteral("no-bus"))); }, true},
        {"nothing installed", [] { return std::make_unique<LoggedNotificationService>(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        recording = nullptr;
        NotificationService::setInstance(c.make());
        const QString ann = QStringLiteral("Ann: ") + QString::fromLatin1(c.desktop);
        reword(a, ann);
        reword(b, QStringLiteral("Bo: ") + QString::fromLatin1(c.desktop));
        // Bo pushes first, so Ann's run is the one that merges and has something to tell; clearing
        // the alerts in between leaves out what Bo's run showed.
        b.syncNow(true);
        alerts->clear();
        a.syncNow(true); // keeps Ann's wording over Bo's
        std::vector<AlertRequest> told;
        for (const AlertRequest& request : alerts->requests())
            if (request.title == QStringLiteral("Lines edited in both copies"))
                told.push_back(request);
        if (c.shownInWindow) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told.front().message.contains(QStringLiteral("Bo: "))) << told.front().message.toStdString();
        } else {
            EXPECT_TRUE(told.empty());
            ASSERT_TRUE(recording);
            ASSERT_EQ(recording->delivered().size(), 1u);
            EXPECT_EQ(recording->delivered().front().title, QStringLiteral("Lines edited in both copies"));
        }
    }
    NotificationService::setInstance(nullptr);
}

// Alerts that stay on the window until the test closes them, as a user away from the desk leaves them.
class HeldAlertService final : public AlertService {
public:
    void ask(const AlertRequest& request, QWidget*, Answer answer) override
    {
        // The answer is kept and not called, which to the caller means that the alert is still up.
        // requests is not emptied on closing, so its size counts what was asked in all.
        requests.push_back(request);
        answers.push_back(std::move(answer));
    }
    void closeAll()
    {
        // Takes the list out before calling: an answer may lead to another ask(), which would add
        // to the vector being walked. An alert may also come without an answer to call.
        for (const Answer& answer : std::exchange(answers, {}))
            if (answer)
                answer(AlertResponse{});
    }
    std::vector<AlertRequest> requests;
    std::vector<Answer> answers;
};

// Automatic attempts failing alike, with no notification service: one alert on the window while it
// is up, not one more every attempt.
TEST_F(CloudSyncTest, AnAutomaticSynchronisationFailingAgainDoesNotStackItsAlert)
{
    a.syncNow(false);
    const std::string check = "/api/v1/project/" + a.project()->cloudUUID()->toStdString() + "/sync";
    NotificationService::setInstance(std::make_unique<LoggedNotificationService>());
    auto held = std::make_unique<HeldAlertService>();
    // Kept because ownership moves to AlertService with setInstance; the raw pointer is good while
    // this service stays installed, which is to the end of the test.
    HeldAlertService* shown = held.get();
    AlertService::setInstance(std::move(held));
    const auto failingAttempt = [&] {
        service.answerNext(check, {404, R"({"message":"No such project"})"});
        a.syncNow(true);
    };
    for (int attempt = 0; attempt < 3; ++attempt)
        failingAttempt();
    EXPECT_EQ(shown->requests.size(), 1u);
    // Closing answers the alert, and the events are drained so that this has taken effect before
    // the next failure, which then has to be shown.
    shown->closeAll();
    drainEvents();
    failingAttempt();
    EXPECT_EQ(shown->requests.size(), 2u) << "shown again once closed";
    shown->closeAll();
    drainEvents();
    NotificationService::setInstance(nullptr);
}

TEST_F(CloudSyncTest, UpToDateIsNoErrorAndADownloadIsNotCalledAnUpload)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    defaults.setBool(QStringLiteral("zn_cloud_ask_saving"), true);
    alerts->clear();
    a.syncNow(false);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Project is up to date."));
    EXPECT_EQ(alerts->requests().front().style, AlertRequest::Style::Informational);

    alerts->clear();
    // The answer is queued before the download, because the question comes while download() is
    // still waiting.
    alerts->enqueue(1); // Save later
    download(b, uuid);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_TRUE(
        alerts->requests().front().title.startsWith(QStringLiteral("Project has been downloaded successfully.")))
        << alerts->requests().front().title.toStdString();
}

// A server that stops answering holds the synchronisation's sheet: its Cancel, and closing the
// project (which quitting does too), end the run at once and without an alert, the project as it
// was; after a Cancel the next synchronisation goes through.
TEST_F(CloudSyncTest, CancelOrClosingEndsAStalledSynchronisationQuietly)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    FakeSheetView sheet;
    // The sheet is a local and the document outlives it, so it is taken off again at the end of
    // the test.
    a.document->setProgressSheetView(&sheet);
    struct Case {
        const char* way;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the sheet's Cancel", [&] { sheet.cancel(); }},
        // Last: the project stays closed.
        {"closing the project", [&] { a.document->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        a.edit([&] { a.project()->setName(QString::fromLatin1(c.way)); });
        alerts->clear();
        const int version = service.project(uuid.toStdString())->version;
        // No path is given, so the fault meets the next request whatever it is: here the check
        // that opens the run.
        service.server().failNext({TlsMockServer::Fault::Kind::Stall, {}, 0});
        const std::size_t before = service.server().requestLog().size();
        a.sync.startSyncWithCloudProject(*a.document);
        // Waits until the server has the request, so that Cancel or closing meets a run under way
        // and not one about to start.
        ASSERT_TRUE(runUntil([&] { return service.server().requestLog().size() > before; }, 60000));
        ASSERT_TRUE(sheet.visible);
        ASSERT_TRUE(sheet.cancel) << "the sheet has Cancel";
        c.act();
        ASSERT_TRUE(runUntil([&] { return !a.sync.isSynchronising(*a.document); }, 20000)) << "long before a time-out";
        drainEvents(6);
        EXPECT_FALSE(sheet.visible);
        EXPECT_TRUE(alerts->requests().empty());
        EXPECT_EQ(a.project()->name(), QString::fromLatin1(c.way));
        // The edit stays in the copy and does not reach the cloud. After a Cancel the same edit
        // goes up once with the next run, from version to version + 1.
        EXPECT_EQ(service.project(uuid.toStdString())->version, version);
        if (!a.document->isClosed()) {
            a.syncNow(false);
            EXPECT_EQ(service.project(uuid.toStdString())->version, version + 1);
        }
    }
    a.document->setProgressSheetView(nullptr);
}

// The service refusing the access token: the refresh token is tried once and the synchronisation
// goes on; when the refresh is refused too, the user is asked to log in and is logged out (the
// Cloud menu offers Log In).
TEST_F(CloudSyncTest, ARefusedAccessTokenIsRenewedOnceBeforeTheSessionEnds)
{
    // The service's clock is set first and Ann logs in again, so that her tokens are dated by the
    // clock the test moves later.
    service.setClock(QDateTime::currentSecsSinceEpoch());
    logIn(a, "ann");
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    const auto refreshes = [&] {
        std::size_t count = 0;
        for (const MockRequest& request : service.server().requestLog())
            count += request.path == "/api/v1/jwt/refresh";
        return count;
    };

    service.advanceClock(2 * 3600); // past the access token's hour, well within the refresh token's days
    a.edit([&] { a.project()->setName(QStringLiteral("Renewed")); });
    alerts->clear();
    // Only the service's clock moved, so the client still takes its token for valid, sends it and
    // learns from the refusal that it has ended.
    a.syncNow(false);
    EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().message.toStdString();
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(service.project(uuid.toStdString())->version, 2);
    EXPECT_TRUE(a.client.loggedIn());

    service.advanceClock(2 * 3600);
    service.refuseNextRefresh();
    a.edit([&] { a.project()->setName(QStringLiteral("Refused")); });
    alerts->clear();
    a.syncNow(false);
    EXPECT_EQ(refreshes(), 2u) << "tried once";
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Unauthorized user"));
    EXPECT_FALSE(a.client.loggedIn());
    // The user is logged out, but the edit is still in the copy and has not reached the cloud.
    EXPECT_EQ(service.project(uuid.toStdString())->version, 2);
    EXPECT_EQ(a.project()->name(), QStringLiteral("Refused"));
}

// A failed upload by hand says what happened: the server's error without its web page, an
// answer lost on the way as a push that may have been stored; the push is not called an overwrite.
TEST_F(CloudSyncTest, AFailedUploadSaysWhatHappened)
{
    a.syncNow(false);
    FakeSheetView sheet;
    a.document->setProgressSheetView(&sheet);
    struct Case {
        const char* what;
        std::function<void()> failPush;
        const char* title;
        const char* said;
    };
    // The faults are on the push's path, so the check passes and the upload is what fails. The
    // text in what also becomes the project's name, which gives each run something to push.
    const Case cases[] = {
        {"a server error with a web page",
         [&] {
             service.answerNext("/api/v1/project/sync",
                                {500, "<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html"});
         },
         "Internal server error", "held no message"},
        {"a server error with a message",
         [&] {
             service.answerNext("/api/v1/project/sync", {500, R"({"message":"Disk full"})"});
         },
         "Internal server error", "Disk full"},
        {"an answer cut off",
         [&] {
             service.server().failNext({TlsMockServer::Fault::Kind::DropConnection, {}, 0, "/api/v1/project/sync"});
         },
         "The cloud did not answer the upload",
         "may have been stored all the same: the next synchronisation will tell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.edit([&] { a.project()->setName(QString::fromLatin1(c.what)); });
        c.failPush();
        alerts->clear();
        sheet.log.clear();
        a.syncNow(false);
        ASSERT_EQ(alerts->requests().size(), 1u);
        const AlertRequest& told = alerts->requests().front();
        EXPECT_EQ(told.title, QString::fromLatin1(c.title));
        EXPECT_TRUE(told.message.contains(QString::fromLatin1(c.said))) << told.message.toStdString();
        EXPECT_FALSE(told.message.contains(u'<')) << told.message.toStdString();
        EXPECT_TRUE(sheet.log.filter(QStringLiteral("Overwriting")).isEmpty()) << sheet.log.join(u'|').toStdString();
        EXPECT_FALSE(sheet.log.filter(QStringLiteral("Uploading the changes of")).isEmpty())
            << sheet.log.join(u'|').toStdString();
    }
    a.document->setProgressSheetView(nullptr);
}

// Closing a project while its automatic synchronisation waits for the server ends that run
// quietly, and the project opened next (often at the closed one's address) synchronises at once.
TEST_F(CloudSyncTest, AProjectClosedDuringItsAutomaticSynchronisationLeavesNothingBehind)
{
    a.syncNow(false);
    const QString path = a.document->fileURL().toLocalFile();
    a.document->close();
    a.document.reset();
    drainEvents();
    QStringList notes;
    a.sync.setNotifier([&notes](const QString& title, const QString&) { notes << title; });
    // Opens the saved file as a new document. EXPECT is used because gtest's fatal checks cannot
    // stand in a function that returns a value.
    const auto open = [&] {
        auto document = std::make_unique<Document>(&defaults);
        ZNError error;
        EXPECT_TRUE(document->readFromURL(path, &error)) << error.message.toStdString();
        document->windowControllerDidLoadNib();
        drainEvents();
        return document;
    };
    // Ten rounds give the allocator chances to put the next document where the closed one was, so
    // that a run remembered by address would be taken for the new project's.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<Document> closing = open();
        // Hold keeps the answer back until releaseHeld at the end of the round, after the next
        // project has synchronised.
        service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0});
        std::size_t before = service.server().requestLog().size();
        a.sync.startSilentSyncWithCloudProject(*closing);
        ASSERT_TRUE(runUntil([&] { return service.server().requestLog().size() > before; }, 60000));
        // As the window's close does: closed, then deleted.
        closing->close();
        closing.reset();
        drainEvents(6);

        std::unique_ptr<Document> next = open();
        EXPECT_FALSE(a.sync.isSynchronising(*next));
        before = service.server().requestLog().size();
        // The fault was used up by the closed project's request, so this check is answered
        // normally, and with nothing edited it is the only request.
        a.sync.startSilentSyncWithCloudProject(*next);
        EXPECT_TRUE(runUntil([&] { return !a.sync.isSynchronising(*next); }, 60000));
        EXPECT_EQ(service.server().requestLog().size(), before + 1) << "the next project's check was sent";
        next->close();
        next.reset();
        // The late answer of the closed run is let go now; it must find nothing to act on and tell
        // the user nothing.
        service.server().releaseHeld();
        drainEvents(6);
    }
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'|').toStdString();
}

// The client carries every request of the application: a synchronisation's Cancel stops that
// run's request only, and a download or another project's synchronisation under way goes on.
TEST_F(CloudSyncTest, CancellingASynchronisationLeavesTheClientsOtherRequestsGoing)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    // The same cloud project open a second time, synchronised by the same client.
    ZNError error;
    auto other = std::make_unique<Document>(&defaults);
    ASSERT_TRUE(other->readFromURL(a.document->fileURL().toLocalFile(), &error)) << error.message.toStdString();
    other->windowControllerDidLoadNib();
    drainEvents();
    // Both documents carry the same cloud identifier, so a Cancel that looked for its request by
    // identifier would stop the other one too.
    ASSERT_EQ(other->project()->cloudUUID().value_or(QString()), uuid);
    QStringList notes; // what a silent synchronisation tells the user
    a.sync.setNotifier([&](const QString& title, const QString&) { notes << title; });
    std::optional<bool> downloaded;
    struct Other {
        const char* what;
        std::function<void()> start;
        std::function<bool()> ended;
        std::function<bool()> succeeded;
    };
    const Other others[] = {
        {"a download",
         [&] { a.client.downloadProject(uuid, [&](const ZNCloudResponse& r) { downloaded = r.success; }); },
         [&] { return downloaded.has_value(); }, [&] { return downloaded.value_or(false); }},
        {"another project's synchronisation", [&] { a.sync.startSilentSyncWithCloudProject(*other); },
         [&] { return !a.sync.isSynchronising(*other); }, [&] { return notes.isEmpty(); }},
    };
    FakeSheetView sheet;
    a.document->setProgressSheetView(&sheet);
    for (const Other& o : others) {
        SCOPED_TRACE(o.what);
        alerts->clear();
        std::size_t before = service.server().requestLog().size();
        // A fault is taken by the next request to arrive. The other request is therefore held and
        // seen in the log before Stall is armed for the run to be cancelled; started together, the
        // two could swap faults.
        service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0});
        o.start();
        ASSERT_TRUE(runUntil([&] { return service.server().requestLog().size() > before; }, 60000));
        before = service.server().requestLog().size();
        service.server().failNext({TlsMockServer::Fault::Kind::Stall, {}, 0});
        a.sync.startSyncWithCloudProject(*a.document);
        ASSERT_TRUE(runUntil([&] { return service.server().requestLog().size() > before; }, 60000));
        ASSERT_TRUE(sheet.cancel);
        sheet.cancel();
        ASSERT_TRUE(runUntil([&] { return !a.sync.isSynchronising(*a.document); }, 20000));
        // Only now is the other request answered, after the Cancel, so its success shows that it
        // was still alive when the run was stopped.
        service.server().releaseHeld();
        ASSERT_TRUE(runUntil(o.ended, 60000));
        drainEvents(6);
        EXPECT_TRUE(o.succeeded()) << notes.join(u'|').toStdString();
        EXPECT_TRUE(alerts->requests().empty()) << "the cancelled run ends quietly";
    }
    a.document->setProgressSheetView(nullptr);
    other->close();
}

// Cancel on the sheet as soon as the merge of the cloud's changes shows it.
class CancellingAtTheMerge : public FakeSheetView {
public:
    void beginProgressSheet(QWidget* window, std::function<void()> didEnd) override
    {
        // The base class does its part first, so the sheet is up when Cancel is pressed. A sheet
        // shown earlier, for the check, has no "Start!" in its log yet and is left alone.
        FakeSheetView::beginProgressSheet(window, std::move(didEnd));
        if (log.contains(QStringLiteral("message:Start!")) && cancel)
            cancel();
    }
};

TEST_F(CloudSyncTest, CancelDuringTheMergeEndsQuietlyAndMergesNothing)
{
    a.syncNow(false);
    const QString uuid = a.project()->cloudUUID().value_or(QString());
    download(b, uuid);
    a.edit([&] { newLine(a, 0, 3610.0, QStringLiteral("F-A"), QStringLiteral("Added by Ann")); });
    // Ann's line is pushed as version 2, so Bo's run finds a newer cloud copy and has to merge.
    a.syncNow(true);
    b.edit([&] { newLine(b, 1, 3665.0, QStringLiteral("F-B"), QStringLiteral("Added by Bo")); });
    CancellingAtTheMerge sheet;
    b.document->setProgressSheetView(&sheet);
    alerts->clear();
    b.syncNow(false);
    // Shows that the run got as far as the merge; a run that ended earlier would pass the checks
    // on the lines just as well.
    EXPECT_TRUE(sheet.log.contains(QStringLiteral("message:Start!"))) << "the merge began";
    EXPECT_FALSE(sheet.visible);
    EXPECT_TRUE(alerts->requests().empty());
    const QStringList lines = uuidsOf(dictionaryOf(b));
    EXPECT_FALSE(lines.contains(QStringLiteral("F-A"))) << lines.join(u',').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("F-B"))) << lines.join(u',').toStdString();
    EXPECT_EQ(service.project(uuid.toStdString())->version, 2);
    b.document->setProgressSheetView(nullptr);
}

} // namespace
} // namespace zn::test
