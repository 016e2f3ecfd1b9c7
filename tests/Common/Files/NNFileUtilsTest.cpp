/*
 * Exercises listing, searching, type detection and folder lookup in NNFileUtils, along with
 * NNGetMD5HashWithData and dispatch_repeated. The fixture tests build a small tree with
 * writeFile() inside a temporary folder, call the function on paths made by at(), and compare
 * results as sets where the file system decides the order. The application support tests check
 * where folders are made and which names are refused. The schedule test replaces real time with a
 * manual clock and steps it from deadline to deadline.
 */
#include "Common/Files/NNFileUtils.h"

#include "Support/TestUtil.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace zn;

namespace {

// Creates the missing parent folders first, because QFile::open() makes none. A failed ASSERT_TRUE
// returns from this helper only, and the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Drops order and duplicates. A test that must notice an entry listed twice has to check the size
// of the list as well.
QSet<QString> asSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

class NNFileUtilsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and QTemporaryDir deletes its folder on
    // destruction, so the root/ of one test never meets the root/ of another.
    QTemporaryDir dir;
    QString at(const QString& relative) const { return dir.filePath(relative); }
};

} // namespace

// In a fresh home, where not even the folder of the organisation exists yet.
TEST(NNFileUtilsAppSupport, MakesTheFolderBesideOtherApplicationsAndFindsItAgain)
{
    // Has to live until the end of the test: the lookups and writableLocation() are comparable
    // only if they resolve against the same home.
    const zn::test::ScopedHome home;
    const Expected<QString> first = NNFileUtils::findPathToApplicationSupportDirectory("ZarnelProbe/Snapshots");
    ASSERT_TRUE(first.has_value()) << first.error().message.toStdString();
    EXPECT_TRUE(QFileInfo(*first).isDir());
    // The application's own data folder is the bundle-named folder inside the same parent.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Both sides drop one level: *first loses Snapshots, and own loses its last component before
    // ZarnelProbe is appended. They agree only if the new folder sits next to the application's
    // own.
    EXPECT_EQ(QFileInfo(*first).dir().absolutePath(), QDir(QFileInfo(own).absolutePath()).filePath("ZarnelProbe"));
    const Expected<QString> again = NNFileUtils::findPathToApplicationSupportDirectory("ZarnelProbe/Snapshots");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    // The parent of *first is ZarnelProbe, so this removes both levels of the requested path.
    QDir(QFileInfo(*first).absolutePath()).removeRecursively();

    const Expected<QString> bundle =
        NNFileUtils::findPathToApplicationSupportDirectory(NNFileUtils::applicationBundleName());
    ASSERT_TRUE(bundle.has_value());
    // Passing both paths through QDir keeps a trailing slash from counting as a difference.
    EXPECT_EQ(QDir(*bundle).absolutePath(), QDir(own).absolutePath());
}

TEST(NNFileUtilsAppSupport, RefusesNamesThatLeaveTheFolder)
{
    // The second name enters one folder and climbs two, so it ends one level above the start
    // although it does not begin with dots. An empty name is refused too, rather than answered
    // with the parent folder itself.
    for (const char* name : {"../escape", "a/../../escape", "/tmp/abs", ""}) {
        SCOPED_TRACE(name);
        const Expected<QString> result = NNFileUtils::findPathToApplicationSupportDirectory(name);
        // Ends the test if the name was accepted, since error() is read next.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().domain, QString("NNFileUtils"));
    }
}

TEST_F(NNFileUtilsTest, ListsAFolderAFileOrNothing)
{
    writeFile(at("root/a.txt"));
    writeFile(at("root/.hidden"));
    writeFile(at("root/sub/deep.txt"));
    // One level only: sub is listed as an entry while sub/deep.txt is not, and hidden files count.
    EXPECT_EQ(asSet(NNFileUtils::findAllFilesUnder(at("root"))),
              (QSet<QString>{at("root/a.txt"), at("root/.hidden"), at("root/sub")}));
    EXPECT_EQ(NNFileUtils::findAllFilesUnder(at("root/a.txt")), QStringList{at("root/a.txt")});
    EXPECT_TRUE(NNFileUtils::findAllFilesUnder(at("missing")).isEmpty());
    // QDir reads an empty path as the current folder, so a null path must be answered separately,
    // with an empty list.
    EXPECT_TRUE(NNFileUtils::findAllFilesUnder(QString()).isEmpty());
}

TEST_F(NNFileUtilsTest, RecursiveListingHoldsOnlyFilesAndConcatenatesInOrder)
{
    writeFile(at("one/a.txt"));
    writeFile(at("one/sub/b.txt"));
    QDir().mkpath(at("one/empty"));
    writeFile(at("two/c.txt"));
    // Neither one/sub nor one/empty appears: folders are walked but not reported, and an empty one
    // leaves no trace.
    EXPECT_EQ(asSet(NNFileUtils::findAllFilesRecursively(at("one"))),
              (QSet<QString>{at("one/a.txt"), at("one/sub/b.txt")}));
    // Each root yields at most one file here, so the exact order can be compared. A root that is a
    // file answers itself, and a missing root adds nothing.
    const QStringList both = NNFileUtils::findAllFilesRecursivelyFromArray({at("two"), at("one/a.txt"), at("none")});
    EXPECT_EQ(both, (QStringList{at("two/c.txt"), at("one/a.txt")}));
}

TEST_F(NNFileUtilsTest, LinkLoopsEndAndEachRealFolderIsWalkedOnce)
{
    writeFile(at("root/a.txt"));
    writeFile(at("root/sub/b.txt"));
    ASSERT_TRUE(QFile::link(at("root"), at("root/sub/back"))); // sub/back -> root: a loop
    const QStringList files = NNFileUtils::findAllFilesRecursively(at("root"));
    EXPECT_EQ(asSet(files), (QSet<QString>{at("root/a.txt"), at("root/sub/b.txt")}));
    // The set above would hide a file reached a second time through sub/back; the size does not.
    EXPECT_EQ(files.size(), 2);
    // A name that matches nothing forces the search through the whole tree, so this returns only
    // if the search, too, stops at the loop.
    EXPECT_FALSE(NNFileUtils::findPathForFileRecursively("nowhere.txt", at("root")).has_value());
}

TEST_F(NNFileUtilsTest, SearchFollowsListingOrderAndNeverAnswersAFolder)
{
    writeFile(at("root/a.txt"));
    writeFile(at("root/sub/a.txt"));
    // Whichever of "a.txt" and "sub" the file system lists first decides the answer.
    const QStringList order = NNFileUtils::findAllFilesUnder(at("root"));
    // The search goes depth first in listing order: if sub comes first, it is searched before
    // root/a.txt is looked at. The expected answer is therefore worked out from the real listing.
    const bool subFirst = order.indexOf(at("root/sub")) < order.indexOf(at("root/a.txt"));
    EXPECT_EQ(NNFileUtils::findPathForFileRecursively("a.txt", at("root")),
              subFirst ? at("root/sub/a.txt") : at("root/a.txt"));

    writeFile(at("tree/target/inner.txt")); // a folder named like the file is descended
    writeFile(at("tree/x/target"));
    EXPECT_EQ(NNFileUtils::findPathForFileRecursively("target", at("tree")), at("tree/x/target"));
    // Matching is case-sensitive, and an empty name or an empty root finds nothing.
    EXPECT_FALSE(NNFileUtils::findPathForFileRecursively("A.TXT", at("root")).has_value());
    EXPECT_FALSE(NNFileUtils::findPathForFileRecursively("", at("root")).has_value());
    EXPECT_FALSE(NNFileUtils::findPathForFileRecursively("a.txt", "").has_value());
}

TEST_F(NNFileUtilsTest, ARootThatIsNoFolderSearchesItsParent)
{
    writeFile(at("media/clips/take.wav"));
    writeFile(at("media/project.znproj"));
    // The root is a file, so the search begins in media, its parent, and goes down into clips.
    EXPECT_EQ(NNFileUtils::findPathForFileRecursively("take.wav", at("media/project.znproj")),
              at("media/clips/take.wav"));
    // Only the last component of the foreign path, take.wav, is looked for. media/gone does not
    // exist, so media is searched again.
    EXPECT_EQ(NNFileUtils::findPathForFileWithAnotherRootDirectory("/old/machine/take.wav", at("media/gone")),
              at("media/clips/take.wav"));
}

TEST(NNFileUtilsMime, ExtensionTable)
{
    // Nothing here creates these files, so the answer has to come from the name. Case is ignored,
    // only the last suffix counts (y.tar.gz gives gzip), and a name without one falls back to
    // application/octet-stream.
    const struct {
        const char* path;
        const char* mime;
    } cases[] = {
        {"a.jpg", "image/jpeg"},
        {"a.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.png", "image/png"},
        {"a.tif", "image/tiff"},
        {"a.TIFF", "image/tiff"},
        {"a.mp4", "audio/mp4"},
        {"a.m4a", "audio/mp4"},
        {"a.mp3", "audio/mpeg"},
        {"a.wav", "audio/vnd.wave"},
        {"a.alac", "audio/mp4"},
        {"a.html", "text/html"},
        {"a.htm", "text/html"},
        {"a.xml", "text/xml"},
        {"a.json", "application/json"},
        {"a.txt", "text/plain"},
        {"a.csv", "text/csv"},
        {"a.xhtml", "application/xhtml+xml"},
        {"a.m4v", "video/mp4"},
        {"a.mov", "video/quicktime"},
        {"a.zip", "application/zip"},
        {"a.pdf", "application/pdf"},
        {"a.gz", "application/gzip"},
        {"a.ttf", "application/x-font-ttf"},
        {"a.otf", "application/x-font-opentype"},
        {"a.bin", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
        {"/x/y.tar.gz", "application/gzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NNFileUtils::findMimeTypeForFile(c.path), QString(c.mime));
    }
    // The video family still knows mp4; only the order of the families hides it.
    EXPECT_EQ(NNFileUtils::findMimeTypeForVideoFile("a.mp4"), QString("video/mp4"));
    // A single family gives no value for an extension it does not hold, unlike
    // findMimeTypeForFile() with its general fallback.
    EXPECT_FALSE(NNFileUtils::findMimeTypeForImageFile("a.mp4").has_value());
}

TEST(NNFileUtilsMd5, KnownDigests)
{
    // Digests are lower-case hex, and empty input still gives all 32 digits rather than an empty
    // string.
    EXPECT_EQ(NNGetMD5HashWithData(QByteArray()), QString("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(NNGetMD5HashWithData(QByteArray("abc")), QString("900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(NNFileUtilsTest, TypeTestsLookAtTheFile)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(at("still.png")));
    writeFile(at("notes.txt"), "plain words\n");
    writeFile(at("table.csv"), "a,b\n1,2\n");
    // Enough of an MP4 header for the type to be recognised.
    writeFile(at("clip.mp4"), QByteArray::fromHex("0000001866747970") + "isom" + QByteArray(12, '\0'));
    writeFile(at("fake.png"), "this is not an image at all");

    EXPECT_TRUE(NNFileUtils::isImageFile(at("still.png")));
    // One file conforms to its exact type and to the wider type that contains it.
    EXPECT_TRUE(NNFileUtils::isUTIConformsTo(at("still.png"), "public.image"));
    EXPECT_TRUE(NNFileUtils::isUTIConformsTo(at("still.png"), "public.png"));
    EXPECT_FALSE(NNFileUtils::isImageFile(at("notes.txt")));
    EXPECT_TRUE(NNFileUtils::isUTIConformsTo(at("notes.txt"), "public.text"));
    EXPECT_TRUE(NNFileUtils::isUTIConformsTo(at("table.csv"), "public.text")); // csv is a kind of text
    EXPECT_FALSE(NNFileUtils::isUTIConformsTo(at("notes.txt"), "public.movie"));
    EXPECT_TRUE(NNFileUtils::isMovieFile(at("clip.mp4")));
    // The type test calls an mp4 a movie and not audio, although findMimeTypeForFile() answers
    // audio/mp4 for the same extension.
    EXPECT_FALSE(NNFileUtils::isAudioFile(at("clip.mp4")));
    // The suffix is not enough: a file that does not exist has no type.
    EXPECT_FALSE(NNFileUtils::isMovieFile(at("missing.mp4")));
    EXPECT_FALSE(NNFileUtils::isUTIConformsTo(at("notes.txt"), "com.example.unknown"));
    EXPECT_TRUE(NNFileUtils::isUTIConformsTo(dir.path(), "public.folder"));
    EXPECT_FALSE(NNFileUtils::isUTIConformsTo(dir.path(), "public.data"));
}

TEST(NNFileUtilsSchedule, FirstCallComesTwoIntervalsLateAndTheFlagEndsIt)
{
    using namespace std::chrono_literals;
    // Declared before useClock, so that it is destroyed after it.
    ManualClock clock;
    ScopedClock useClock(clock);
    std::mutex mutex;
    std::vector<Clock::Duration> calls; // since the start
    const Clock::TimePoint start = clock.now();
    // The interval is in seconds, so 0.02 is 20 ms. The first call is due after two intervals and
    // the others follow one interval apart, at 40, 60 and 80 ms; the third sets the flag.
    dispatch_repeated(
        [&](bool& stop) {
            std::lock_guard lock(mutex);
            calls.push_back(clock.now() - start);
            stop = calls.size() == 3;
        },
        0.02);
    // Copies under the lock, because the calls are made on a pool thread while the test reads.
    const auto callsSoFar = [&] {
        std::lock_guard lock(mutex);
        return calls;
    };
    // waitForSleeper() answers the deadline the worker sleeps towards. Asking for it before
    // reading the calls matters: once the 60 ms deadline shows up below, the 40 ms call has been
    // recorded.
    EXPECT_EQ(clock.waitForSleeper(), start + 40ms);
    // One millisecond short of the deadline: the sleeper keeps its deadline and nothing runs.
    clock.advance(39ms);
    EXPECT_EQ(clock.waitForSleeper(), start + 40ms);
    EXPECT_TRUE(callsSoFar().empty());
    clock.advance(1ms);
    EXPECT_EQ(clock.waitForSleeper(), start + 60ms);
    EXPECT_EQ(callsSoFar(), std::vector<Clock::Duration>{40ms});
    clock.advance(20ms);
    EXPECT_EQ(clock.waitForSleeper(), start + 80ms);
    clock.advance(20ms);
    // After the third call there is no further sleeper to wait for, so the test waits for the pool
    // to drain. The block refers to local variables and must have ended before they go out of
    // scope.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)) << "the flag did not end the calls";
    EXPECT_EQ(callsSoFar(), (std::vector<Clock::Duration>{40ms, 60ms, 80ms}));
}
