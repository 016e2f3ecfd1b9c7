/*
 * Checks the cloud side of an open project: the dictionary it uploads, the timer for automatic
 * synchronisation, and the remote movie with its waveform and cached copy. The fixtures build on
 * one another, and each derived SetUp runs the one of its base before it adds its own parts: a
 * manual clock and a manager, a mock service with a logged-in client, or a movie and a cache to
 * copy it into. Answers of the service arrive by callback or notification, so those tests wait
 * with runUntil. The timer test moves the clock by hand instead and takes no real time.
 */
#include "CloudService/Client/ZNCloudAutoSyncServiceManager.h"
#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/Client/ZNCloudRemoteMedia.h"
#include "CloudService/ZNCloudProjectDictionary.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "Platform/Media/VideoFrameReader.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/CloudMockService.h"
#include "Support/FixtureProject.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"
#include "TimeLineEditor/Editor/ZNRemoteMediaCache.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Opens the fixture project by way of a saved file, so the tests work on a document as Document
// reads it. Derived fixtures add a cloud uuid where they need a cloud project.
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
    void TearDown() override { document->close(); }
    ObjectContext* context() const { return document->managedObjectContext(); }

    // dir has to come first, because defaults keeps its file in it. document is declared last and
    // so is destroyed before the defaults it points to.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<Document> document;
};

using CloudProjectDictionary = CloudProjectFixture;

TEST_F(CloudProjectDictionary, ListsAreSortedRenumberedAndLeftOutWhenEmpty)
{
    // The orders 9 and 3 leave a gap and don't begin at 0. The export has to sort by them and then
    // number the characters 0 and 1.
    for (ZNCharacter* character : context()->fetch<ZNCharacter>())
        character->setOrder(character->name() == QStringLiteral("BOB") ? 9.0 : 3.0);
    // With all symbols deleted the list is empty, and the key must then be missing from the
    // dictionary, not present with an empty list.
    for (ZNDetectionSymbol* symbol : context()->fetch<ZNDetectionSymbol>()) {
        ZNError error;
        ASSERT_TRUE(context()->deleteObject(symbol, &error));
    }
    const QVariantMap dictionary = dictionaryRepresentationOfProject(document->project(), QStringLiteral("u-ann"));
    EXPECT_FALSE(dictionary.contains(QStringLiteral("detectionSymbols")));
    EXPECT_EQ(dictionary.value("project").toMap().value("localVersionUpdatedBy").toString(), QStringLiteral("u-ann"));
    // An empty user id leaves the key out, so that no update is put down to a nameless user.
    EXPECT_FALSE(dictionaryRepresentationOfProject(document->project(), QString())
                     .value("project")
                     .toMap()
                     .contains(QStringLiteral("localVersionUpdatedBy")));

    const QVariantList characters = dictionary.value(QStringLiteral("characters")).toList();
    ASSERT_EQ(characters.size(), 2);
    // Together with the size check this proves the numbering has no gaps: 3 and 9 have become 0
    // and 1.
    for (int i = 0; i < characters.size(); ++i)
        EXPECT_EQ(characters.at(i).toMap().value("order").toInt(), i);
    EXPECT_EQ(characters.at(0).toMap().value("order"), 0);
    EXPECT_EQ(characters.at(0).toMap().value("name").toString(), QStringLiteral("ALICE")) << "order 3 before 9";

    QStringList codes;
    for (const QVariant& language : dictionary.value(QStringLiteral("languages")).toList())
        codes << language.toMap().value(QStringLiteral("code")).toString();
    EXPECT_EQ(codes, QStringList({QStringLiteral("en-US"), QStringLiteral("fr")}));

    // Below any real start, so a first scene at 0 passes. Two scenes may start at the same time.
    double previous = -1;
    for (const QVariant& scene : dictionary.value(QStringLiteral("scenes")).toList()) {
        EXPECT_GE(scene.toMap().value(QStringLiteral("start")).toDouble(), previous);
        previous = scene.toMap().value(QStringLiteral("start")).toDouble();
        EXPECT_FALSE(scene.toMap().value(QStringLiteral("children")).toList().isEmpty());
    }
    // A null project is allowed and gives an empty dictionary.
    EXPECT_TRUE(dictionaryRepresentationOfProject(nullptr, QString()).isEmpty());

    // The lines read for the diff come beside the dictionary, never in what is uploaded, and read
    // as the lines stand in it.
    ZNExportedLines lines;
    QVariantMap withLines = dictionaryRepresentationOfProject(document->project(), QStringLiteral("u-ann"), &lines);
    // take() below removes the project entry from its map, and dictionary is const, so this copy
    // is used.
    QVariantMap without = dictionary;
    // The project's entry carries the time of its export.
    EXPECT_EQ(withLines.take(QStringLiteral("project")).toMap().keys(),
              without.take(QStringLiteral("project")).toMap().keys());
    // QJsonObject keeps its keys sorted, so equal contents give equal text and the two exports can
    // be compared as a whole.
    EXPECT_EQ(QJsonDocument(QJsonObject::fromVariantMap(withLines)).toJson(),
              QJsonDocument(QJsonObject::fromVariantMap(without)).toJson());
    const ZNExportedLines reread = ZNExportedLines::fromScenes(withLines.value(QStringLiteral("scenes")).toList());
    // At least two lines are needed for the comparison by index to say something about their order
    // too.
    ASSERT_GT(reread.size(), 1);
    ASSERT_EQ(lines.size(), reread.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const detail::DiffEntry& read = lines.at(i);
        const detail::DiffEntry& again = reread.at(i);
        // Two empty digests would also compare as equal, so it is checked first that there is one.
        // The scene's uuid gets the same treatment below.
        EXPECT_TRUE(read.digest.has_value());
        EXPECT_EQ(read.digest, again.digest);
        EXPECT_EQ(read.key, again.key);
        EXPECT_EQ(read.sceneUUID, again.sceneUUID);
        EXPECT_FALSE(read.sceneUUID.value_or(QString()).isEmpty());
        EXPECT_EQ(read.start, again.start);
        EXPECT_EQ(read.createdAt, again.createdAt);
        EXPECT_EQ(read.name, again.name);
        EXPECT_EQ(read.item, again.item);
    }
}

// Runs the manager on a clock that moves through wait() alone. What the manager asks is answered
// from the flags below, and what it does is counted, so no synchronisation takes place.
class CloudAutoSync : public CloudProjectFixture {
protected:
    void SetUp() override
    {
        CloudProjectFixture::SetUp();
        // Makes it a cloud project; the end of the test takes the uuid away to show that attempts
        // then stop.
        document->project()->setCloudUUID(QStringLiteral("p-1"));
    }
    void make()
    {
        ZNCloudAutoSyncServiceManager::Client client;
        client.loggedIn = [this] { return loggedIn; };
        client.synchronising = [this](const Document&) { return synchronising; };
        // Counts the start and returns at once, leaving synchronising as the test has set it.
        client.startSilentSync = [this](Document&) { ++syncs; };
        client.notify = [this](const QString& title, const QString&) { notifications << title; };
        manager = std::make_unique<ZNCloudAutoSyncServiceManager>(defaults, std::move(client));
        manager->startCloudAutoSyncServiceFor(*document);
    }
    void wait(double seconds) { clock.advance(clockDuration(seconds)); }

    // The order matters: the manager is destroyed first, then the scoped replacement, and the
    // clock they use goes last.
    ManualClock clock;
    ScopedClock scoped{clock};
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

    defaults.setDouble(QString::fromLatin1(kZNCloudAutoSyncIntervalKey), 5);
    defaults.setBool(QString::fromLatin1(kZNCloudAutoSyncEnabledKey), true);
    // Lets the manager take in the changed settings before the clock moves on; the waits below are
    // counted from this point.
    drainEvents();
    // Five seconds is too short for the manager, which uses 20 instead. The waits that follow are
    // multiples of 20 for that reason.
    EXPECT_EQ(manager->interval(), 20.0);
    // Stops just short of the interval, and the next 0.1 seconds complete it: the first attempt
    // comes after a full wait, not at once.
    wait(19.9);
    EXPECT_EQ(syncs, 0);
    wait(0.1);
    EXPECT_EQ(syncs, 1);

    // Playing.
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"),
                                             document->notificationObject());
    drainEvents();
    // An attempt falls due during playback and is skipped, without a notification, as the list
    // checked further down shows.
    wait(20);
    EXPECT_EQ(syncs, 1);
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStopPlaybackNotification"),
                                             document->notificationObject());
    drainEvents();
    EXPECT_TRUE(manager->canSyncNow());
    synchronising = true;
    wait(20);
    EXPECT_EQ(syncs, 1);
    synchronising = false;
    loggedIn = false;
    // Two intervals pass while logged out, and both attempts report a failure. The skips for
    // playback and for a running synchronisation added no entry to the list.
    wait(40);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(notifications, QStringList({QStringLiteral("Cloud sync failed"), QStringLiteral("Cloud sync failed")}));
    loggedIn = true;
    // Skipped attempts don't stop the rhythm: the next one comes 20 seconds later and succeeds.
    wait(20);
    EXPECT_EQ(syncs, 2);

    // A new interval restarts the wait from now.
    wait(10);
    defaults.setDouble(QString::fromLatin1(kZNCloudAutoSyncIntervalKey), 120);
    drainEvents();
    // The 10 seconds waited before the change don't count. If they did, the attempt would be due
    // after these 110 seconds; it comes after 120.
    wait(110);
    EXPECT_EQ(syncs, 2);
    wait(10);
    EXPECT_EQ(syncs, 3);

    // Not a cloud project: one attempt, then nothing more is planned.
    document->project()->setCloudUUID(std::nullopt);
    // The attempt already planned still falls due, finds no cloud uuid and plans no other. The
    // 1200 seconds after it would hold ten more intervals.
    wait(120);
    EXPECT_FALSE(manager->isAttemptPending());
    wait(1200);
    EXPECT_EQ(syncs, 3);
}

TEST(CloudRemoteMedia, WaveformAnswersKeepTheLowEightBitsOfEachNumber)
{
    struct Case {
        const char* body;
        std::optional<QByteArray> samples;
    };
    // 256 is 0x100 and keeps 0x00, and -1 has all bits set and keeps 0xff. An object with an empty
    // or missing "data" gives empty samples, while broken JSON, a bare array or "data" of another
    // type gives none at all. The expected bytes need an explicit length, since they begin with a
    // zero.
    const Case cases[] = {
        {R"({"data": [0, 127, 255, 256, -1]})", QByteArray("\x00\x7f\xff\x00\xff", 5)},
        {R"( {"name":"w","data":[]} )", QByteArray()},
        {R"({"other": 1})", QByteArray()},
        {"[1, 2]", std::nullopt},
        {R"({"data": [1, x]})", std::nullopt},
        {R"({"data": [1, 2)", std::nullopt},
        {R"({"data": "12"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(remoteWaveFormSamples(QByteArray(c.body)), c.samples);
    }
    // A whole rate is written as a number with its unit, while 12.5 comes out with six decimals
    // and no unit.
    EXPECT_EQ(remoteMediaFramerateInfo(25).toStdString(), "25 fps");
    EXPECT_EQ(remoteMediaFramerateInfo(12.5).toStdString(), "12.500000");
}

// Adds a mock service and a client logged in to it. Logging in is part of the set-up because a
// logged-out client gives no remote media file for a document.
class CloudRemoteMediaTest : public CloudProjectFixture {
protected:
    void SetUp() override
    {
        CloudProjectFixture::SetUp();
        document->project()->setCloudUUID(QStringLiteral("p-1"));
        service.addUser("bo", {"pw-bo", "u-bo", "Bo", "Ek", false, ""});
        ASSERT_TRUE(service.start());
        // The mock speaks TLS with certificates of its own, which the client has to accept before
        // its first request.
        client.setTrustedCertificates(service.server().trustedCertificates());
        service.server().route("GET", "/waveform.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"data":[0,127,255,256,-1]})", "application/octet-stream");
        });
        // A well-formed answer under the wrong content type, so that a refusal can come from the
        // type alone.
        service.server().route("GET", "/waveform-text.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"data":[1,2,3]})", "text/plain");
        });
        bool done = false;
        // Logging in takes two steps: the service's answer to the first call is what the second
        // one needs to log the user in.
        client.mfaLogIn(QStringLiteral("bo"), QStringLiteral("pw-bo"), QString(), [&](const ZNCloudResponse& r) {
            client.mfaLogInFor(QStringLiteral("bo"), r.answer.toMap());
            done = true;
        });
        ASSERT_TRUE(runUntil([&] { return done; }, 60000));
    }
    // Prepares the answer to the next request for the movie's details, so it is called before each
    // loadInfoForDocument.
    void answerSourceMaterial(const QString& json)
    {
        service.answerNext("/api/v1/project/p-1/sourcematerial", {200, json.toStdString(), "application/json"});
    }
    QString address(const char* path) const { return service.server().url(QString::fromLatin1(path)).toString(); }

    // The client is built from the secrets and the service, so both are declared ahead of it and
    // outlive it.
    MemorySecretStore secrets;
    CloudMockService service;
    ZNCloudClient client{defaults, secrets, service.root()};
};

TEST_F(CloudRemoteMediaTest, TheSourceMaterialGivesTheMovieAndItsWaveform)
{
    auto* media = dynamic_cast<ZNCloudRemoteMediaFile*>(client.remoteMediaFileForDocument(*document));
    ASSERT_TRUE(media);
    // The object exists before anything has been fetched and shows this name until the details
    // arrive.
    EXPECT_EQ(media->name(), QStringLiteral("Loading..."));
    EXPECT_EQ(client.remoteMediaFileForDocument(*document), media) << "one per document";

    QStringList posted;
    // An observer works as long as its ScopedObserver lives, hence the vector. It is declared
    // after posted, so the observers are gone before the list they write to.
    std::vector<ScopedObserver> observers;
    for (const char* name :
         {kZNRemoteWaveFormDataLoadingWillStartNotification, kZNRemoteWaveFormDataLoadingDidEndNotification,
          kZNDocumentMediaAssetDidChangeNotification})
        observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(name), nullptr, [&posted](const Notification& n) { posted << n.name; }));

    answerSourceMaterial(QStringLiteral(R"({"processedUrl":"%1","decodedFile":"spot12.mov","decodedFps":25,)"
                                        R"("encodedDuration":90500,"waveform":{"processedUrl":"%2"}})")
                             .arg(address("/media/spot12.mp4"), address("/waveform.json")));
    std::optional<bool> loaded;
    media->loadInfoForDocument(*document, [&](bool success) { loaded = success; });
    // Three notifications make up a complete load here: waveform start, waveform end and the
    // change of media. The completion callback alone would not tell that all of them had come.
    ASSERT_TRUE(runUntil([&] { return posted.size() == 3; }, 60000));
    EXPECT_EQ(loaded, true);
    EXPECT_TRUE(media->isLoaded());
    // The name is that of the decoded file, "spot12.mov", without its extension.
    EXPECT_EQ(media->name(), QStringLiteral("Remote: spot12"));
    EXPECT_EQ(media->framerateInfo(), QStringLiteral("25 fps"));
    EXPECT_EQ(media->currentMediaFileURL(), QUrl(address("/media/spot12.mp4")));
    ASSERT_TRUE(media->remoteWaveform());
    EXPECT_EQ(media->remoteWaveform()->startTime(), 0.0);
    // The service sends the duration in milliseconds: 90500 becomes 90.5 seconds.
    EXPECT_EQ(media->remoteWaveform()->endTime(), 90.5);
    EXPECT_EQ(media->remoteWaveform()->waveFormData(), QByteArray("\x00\x7f\xff\x00\xff", 5));
    // The key is the path alone, without host and port, so it doesn't depend on the port the mock
    // listens on.
    EXPECT_EQ(media->remoteWaveform()->uniqueKey(), QStringLiteral("/waveform.json"));
    EXPECT_EQ(posted, QStringList({kZNRemoteWaveFormDataLoadingWillStartNotification,
                                   kZNRemoteWaveFormDataLoadingDidEndNotification,
                                   kZNDocumentMediaAssetDidChangeNotification}));

    // Samples offered as text are refused; the end is announced all the same.
    posted.clear();
    answerSourceMaterial(QStringLiteral(R"({"processedUrl":"%1","decodedFps":12.5,"encodedDuration":1000,)"
                                        R"("waveform":{"processedUrl":"%2"}})")
                             .arg(address("/media/spot12.mp4"), address("/waveform-text.json")));
    media->loadInfoForDocument(*document, {});
    ASSERT_TRUE(runUntil([&] { return posted.size() == 3; }, 60000));
    EXPECT_EQ(media->framerateInfo(), QStringLiteral("12.500000"));
    ASSERT_TRUE(media->remoteWaveform());
    // The waveform object is there but without samples, so having one doesn't mean that it can be
    // drawn.
    EXPECT_FALSE(media->remoteWaveform()->isLoaded());
}

TEST_F(CloudRemoteMediaTest, NoMediaYetOrAnAddressThatIsNotHttpsLeavesItNotLoaded)
{
    auto* media = dynamic_cast<ZNCloudRemoteMediaFile*>(client.remoteMediaFileForDocument(*document));
    ASSERT_TRUE(media);
    // The service may have no movie yet (null), or name something other than an https address: a
    // local file, or ffmpeg's concat protocol, which joins several inputs. None of these may
    // become the media's URL.
    const QString answers[] = {
        QStringLiteral(R"({"processedUrl":null,"decodedFps":25})"),
        QStringLiteral(R"({"processedUrl":"file:///etc/passwd","decodedFps":25})"),
        QStringLiteral(R"({"processedUrl":"concat:/a|/b","decodedFps":25})"),
    };
    for (const QString& answer : answers) {
        SCOPED_TRACE(answer.toStdString());
        answerSourceMaterial(answer);
        // An optional, so that "no answer yet" differs from "answered: false", which is the
        // expected result here.
        std::optional<bool> loaded;
        media->loadInfoForDocument(*document, [&](bool success) { loaded = success; });
        ASSERT_TRUE(runUntil([&] { return loaded.has_value(); }, 60000));
        EXPECT_FALSE(*loaded);
        EXPECT_FALSE(media->isLoaded());
        EXPECT_FALSE(media->currentMediaFileURL());
    }
    // A movie without waveform, or with a blank one, has none.
    answerSourceMaterial(
        QStringLiteral(R"({"processedUrl":"%1","waveform":{"processedUrl":"  "}})").arg(address("/media/spot12.mp4")));
    std::optional<bool> loaded;
    // The same object is loaded again after three failures and now succeeds, so a failed load
    // doesn't stick. The blank waveform address counts as none.
    media->loadInfoForDocument(*document, [&](bool success) { loaded = success; });
    ASSERT_TRUE(runUntil([&] { return loaded.has_value(); }, 60000));
    EXPECT_TRUE(*loaded);
    EXPECT_EQ(media->waveformData(), nullptr);

    client.logOut();
    EXPECT_EQ(client.remoteMediaFileForDocument(*document), nullptr) << "logged out: local media only";
}

// The movie of a cloud project as the timeline gets it: copied through the client into the media
// cache, then read from there.
class CloudStreamedMovieTest : public CloudRemoteMediaTest {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("ffmpeg");
        CloudRemoteMediaTest::SetUp();
        // The base class has installed an alert service but kept no pointer to it. This one
        // replaces it, after that SetUp, so that tests can queue answers and read requests.
        alerts = installScriptedAlerts();
        QFile movie(folder.countingMovie());
        ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
        CloudMockService::Media media;
        media.movie = movie.readAll();
        media.decodedFile = "spot.mp4";
        // Four seconds, which at the 25 frames per second used below makes 100 frames, numbered 0
        // to 99.
        media.durationMs = 4000;
        media.waveform = R"({"data":[1,2,3]})";
        service.setMedia("p-1", media);
        remote = dynamic_cast<ZNCloudRemoteMediaFile*>(client.remoteMediaFileForDocument(*document));
        ASSERT_TRUE(remote);
        std::optional<bool> loaded;
        // Loads the details once for all tests of this fixture, because the cache needs the
        // movie's address from them.
        remote->loadInfoForDocument(*document, [&](bool success) { loaded = success; });
        ASSERT_TRUE(runUntil([&] { return loaded.has_value(); }, 60000));
        ASSERT_TRUE(*loaded);
        ASSERT_TRUE(remote->currentMediaFileURL());
    }

    // The cache's answer once the copy has ended.
    std::optional<QUrl> cacheMovie()
    {
        // Turns the callback into a return value. The check after it is an EXPECT, because the
        // function doesn't return void. No value means that the copy failed.
        bool done = false;
        std::optional<QUrl> local;
        cache.cacheMedia(*remote, nullptr, [&](std::optional<QUrl> url) {
            local = url;
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }, 60000));
        return local;
    }

    MediaFolder folder;
    // Declared before the cache, which is built on its path, and removed after it.
    QTemporaryDir cacheDir;
    ZNRemoteMediaCache cache{cacheDir.path()};
    ScriptedAlertService* alerts = nullptr;
    // Not owned here: the client hands out one object per document.
    ZNCloudRemoteMediaFile* remote = nullptr;
};

TEST_F(CloudStreamedMovieTest, IsCopiedWithoutTheTokenAndSeeksFrameExactly)
{
    const std::optional<QUrl> local = cacheMovie();
    ASSERT_TRUE(local);
    EXPECT_TRUE(alerts->requests().empty());
    // Once copied, the movie is found by its remote address, without another request.
    EXPECT_EQ(cache.localURLFor(*remote->currentMediaFileURL()), local);
    QFile copy(local->toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile movie(folder.path(QStringLiteral("counting.mp4")));
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a failure doesn't print two whole movies.
    EXPECT_TRUE(copy.readAll() == movie.readAll());

    // The log also holds requests to the service itself, which may carry the token; those for
    // media files are picked by their path. Header names are lowered first because HTTP ignores
    // their case.
    for (const MockRequest& request : service.server().requestLog()) {
        if (request.path.rfind("/media/", 0) != 0)
            continue;
        for (const auto& [name, value] : request.headers)
            EXPECT_NE(QByteArray::fromStdString(name).toLower(), "authorization") << request.path;
    }

    // Jumps back and forth, each landing on the frame it names.
    Expected<std::unique_ptr<VideoFrameReader>> reader = VideoFrameReader::open(local->toLocalFile());
    ASSERT_TRUE(reader.has_value()) << reader.error().message.toStdString();
    for (const int frame : {0, 37, 13, 99, 50, 51}) {
        SCOPED_TRACE(frame);
        // Aims at the middle of a frame: 37 gives 37.5 / 25 = 1.5 seconds, halfway between 1.48
        // and 1.52, so rounding can't reach a neighbouring frame.
        Expected<QImage> image = (*reader)->frameAt((frame + 0.5) / 25.0);
        ASSERT_TRUE(image.has_value()) << image.error().message.toStdString();
        // The movie shows each frame's number in its picture, so a single pixel tells which frame
        // was decoded.
        EXPECT_EQ(countingMovieFrameNumber(image->pixel(32, 24)), frame);
    }
}

TEST_F(CloudStreamedMovieTest, ACutCopyIsContinuedWhereItBrokeOff)
{
    QFile movie(folder.path(QStringLiteral("counting.mp4")));
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    const QByteArray bytes = movie.readAll();
    // The first two answers stop after a third of the movie's size and the third runs to its end,
    // hence the three requests and two continuations expected below.
    service.cutMovieAnswers(2, bytes.size() / 3);
    const std::optional<QUrl> local = cacheMovie();
    ASSERT_TRUE(local);
    EXPECT_TRUE(alerts->requests().empty());
    QFile copy(local->toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == bytes);
    EXPECT_EQ(service.movieRequests(), 3);

    // Each continuation asks for the rest of the very same file.
    int continuations = 0;
    for (const MockRequest& request : service.server().requestLog()) {
        if (request.path.rfind("/media/", 0) != 0 || request.path.find("/movie/") == std::string::npos)
            continue;
        std::string range;
        std::string ifRange;
        for (const auto& [name, value] : request.headers) {
            const QByteArray lower = QByteArray::fromStdString(name).toLower();
            if (lower == "range")
                range = value;
            if (lower == "if-range")
                ifRange = value;
        }
        // The first request wants the whole movie and has no Range header, so it isn't counted as
        // a continuation.
        if (range.empty())
            continue;
        ++continuations;
        EXPECT_EQ(range.rfind("bytes=", 0), 0u);
        // A strong entity tag begins with a quote, a weak one with W/. With If-Range the server
        // sends the rest only if the file is still the same, so parts of two versions can't be
        // joined.
        EXPECT_EQ(ifRange.front(), '"') << "a strong validator of the file";
    }
    EXPECT_EQ(continuations, 2);
}

TEST_F(CloudStreamedMovieTest, AnAnswerCutWithoutAValidatorIsCopiedAgainWhole)
{
    // A few bytes of something else, then the connection drops: nothing names that answer, so
    // none of it may begin the movie.
    service.server().failNext(
        {TlsMockServer::Fault::Kind::DropConnection, {}, 0, remote->currentMediaFileURL()->path().toStdString()});
    const std::optional<QUrl> local = cacheMovie();
    // The dropped connection doesn't end the copy: it is started again and no alert is needed for
    // the test to get its file.
    ASSERT_TRUE(local);
    QFile copy(local->toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile movie(folder.path(QStringLiteral("counting.mp4")));
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    // Comparing every byte would show anything left over from the first answer at the head of the
    // file.
    EXPECT_TRUE(copy.readAll() == movie.readAll());
}

// Each case uses one way to fail and leaves the others at 0 or false. name becomes part of the
// test's name, where GoogleTest accepts letters, digits and underscores.
struct FailedCopyCase {
    const char* name;
    int status; // a canned answer for the movie, 0: none
    int cuts; // answers cut short after a fifth of the movie
    bool untrusted;
    const char* reason; // in the alert's message
};

class CloudStreamedMovieFailures : public CloudStreamedMovieTest,
                                   public testing::WithParamInterface<FailedCopyCase> { };

TEST_P(CloudStreamedMovieFailures, SayWhyAndCacheNothing)
{
    const FailedCopyCase& c = GetParam();
    // Kept for the lookup after the failure, which has to ask for this very address.
    const QUrl movie = *remote->currentMediaFileURL();
    if (c.status)
        service.answerNext(movie.path().toStdString(), {c.status, "no such file", "text/plain"});
    if (c.cuts) {
        QFile file(folder.path(QStringLiteral("counting.mp4")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        service.cutMovieAnswers(c.cuts, file.size() / 5);
    }
    // Changed after the login and the loading of the details, so it is the movie's own request
    // that meets the untrusted certificate.
    if (c.untrusted)
        client.setTrustedCertificates(TlsMockServer::untrustedCertificates());
    // The alert comes up while cacheMovie() is waiting, so its answer has to be queued beforehand.
    alerts->enqueue(0);
    EXPECT_FALSE(cacheMovie());
    // One alert for the whole copy, however many answers were cut on the way.
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("The media file could not be cached."));
    EXPECT_TRUE(alerts->requests().front().message.contains(QString::fromLatin1(c.reason)))
        << alerts->requests().front().message.toStdString();
    EXPECT_FALSE(cache.localURLFor(movie));
    // Looks into the folder itself, since a partial file would not show up through localURLFor.
    EXPECT_TRUE(QDir(cacheDir.path()).entryList(QDir::Files).isEmpty()) << "no part of the movie is kept";
}

INSTANTIATE_TEST_SUITE_P(Service, CloudStreamedMovieFailures,
                         testing::Values(FailedCopyCase{"Missing", 404, 0, false, "answered 404"},
                                         // Cut more often than a copy is continued.
                                         FailedCopyCase{"CutEveryTime", 0, 10, false, "was cut off"},
                                         FailedCopyCase{"Untrusted", 0, 0, true, "not trusted"}),
                         [](const testing::TestParamInfo<FailedCopyCase>& testCase) {
                             // Gives readable names such as
                             // Service/CloudStreamedMovieFailures.SayWhyAndCacheNothing/Untrusted
                             // in place of a running number.
                             return std::string(testCase.param.name);
                         });

} // namespace
} // namespace zn::test
