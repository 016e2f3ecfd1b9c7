/*
 * Checks the directories against the real file system and the clock by reading it repeatedly; the
 * tests share no state.
 */
#include "Platform/AppPaths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zn;

TEST(AppPaths, PrivateTemporaryIsOnlyOurs)
{
    const QString path = AppPaths::privateTemporary();
    ASSERT_FALSE(path.isEmpty());
    struct stat st { };
    // lstat does not follow symbolic links, so a link to a directory would fail the S_ISDIR check.
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST(AppPaths, ApplicationSupportExists)
{
    EXPECT_TRUE(QFileInfo(AppPaths::applicationSupport()).isDir());
}

TEST(HostClock, NeverGoesBack)
{
    std::int64_t last = HostClock::nowNanoseconds();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = HostClock::nowNanoseconds();
        // Equal readings pass, since two calls can fall within one clock tick.
        ASSERT_GE(now, last);
        last = now;
    }
}
