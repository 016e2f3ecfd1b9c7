#include "Document/Document.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

class MediaInUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.windowControllerDidLoadNib();
        drainEvents();
        Document::Hooks hooks;
        hooks.cloudLoggedIn = [this] { return loggedIn; };
        document.setHooks(hooks);
    }
    void TearDown() override { document.close(); }
    ZNMediaFile* media(int day, bool inUse)
    {
        auto* m = document.managedObjectContext()->insert<ZNMediaFile>();
        m->setCreatedAt(QDateTime(QDate(2024, 5, day), QTime(9, 0)));
        m->setInUse(inUse);
        return m;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    bool loggedIn = false;
};

TEST_F(MediaInUse, TheFileInUseElseTheOldest)
{
    EXPECT_EQ(document.currentlyInUseMediaFile(), nullptr);
    ZNMediaFile* newer = media(3, false);
    ZNMediaFile* older = media(1, false);
    EXPECT_EQ(document.currentlyInUseMediaFile(), older); // neither in use: the first made
    newer->setInUse(true);
    EXPECT_EQ(document.currentlyInUseMediaFile(), newer);
}

TEST_F(MediaInUse, LoggingOutReloadsTheLocalMediaLoggingInDoesNot)
{
    ZNMediaFile* local = media(1, true);
    int reloads = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification), document.notificationObject(),
        [&](const Notification&) { ++reloads; }));
    loggedIn = true;
    document.userLoginStatusDidChange();
    EXPECT_TRUE(document.usingRemoteMediaFile());
    EXPECT_EQ(reloads, 0);
    // No streamed media for a project this build cannot stream: none, then the local file.
    EXPECT_EQ(document.currentlyInUseMediaFile(), nullptr);
    EXPECT_FALSE(document.usingRemoteMediaFile());
    EXPECT_EQ(document.currentlyInUseMediaFile(), local);

    loggedIn = false;
    document.userLoginStatusDidChange();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(document.currentlyInUseMediaFile(), local);
}

// A project kept on the cloud service plays the service's movie while the user is logged in,
// however often the media in use is asked for (menus ask at every validation), unless one of its
// own files was chosen.
TEST_F(MediaInUse, ACloudProjectKeepsTheCloudsMovieUntilAFileOfItsOwnIsChosen)
{
    ZNMediaFile* local = media(1, false);
    document.project()->setCloudUUID(QStringLiteral("C0FFEE"));
    loggedIn = true;
    document.userLoginStatusDidChange();
    for (int asked = 0; asked < 3; ++asked) {
        EXPECT_EQ(document.currentlyInUseMediaFile(), nullptr) << "the cloud's movie is no local file";
        EXPECT_TRUE(document.usingRemoteMediaFile()) << asked;
    }
    local->setInUse(true);
    EXPECT_EQ(document.currentlyInUseMediaFile(), local);
    EXPECT_FALSE(document.usingRemoteMediaFile());
}

} // namespace
} // namespace zn::test
