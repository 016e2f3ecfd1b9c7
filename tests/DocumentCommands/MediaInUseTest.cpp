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

} // namespace
} // namespace zn::test
