/*
 * Checks what the script editor's controller makes of media files dragged onto it. The first test
 * hands hand-built drags to static functions of the controller, so it needs no running controller.
 * The second fills a project with two media files, starts the controller and requests imports by
 * path. Its outcome is read from the files' in-use flags, the notifications sent by the document
 * and the paths that reach the import sheet callback.
 */
#include "ScriptEditTestSupport.h"

#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"
#include "Support/MediaTestUtil.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace zn::test {
namespace {

using MediaDropTest = ScriptEditTest;

std::unique_ptr<QMimeData> dragOf(const QStringList& paths)
{
    auto drag = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    drag->setUrls(urls);
    return drag;
}

TEST_F(MediaDropTest, AMovieIsKnownByItsContentAndOtherFilesByTheirExtension)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder media;
    // The container is named with "-f mov" because ffmpeg otherwise picks it from the output's
    // extension, and .odd gives it nothing to go on.
    const QString movie = media.ffmpeg(QStringLiteral("take.odd"),
                                       {"-f", "lavfi", "-i", "testsrc=duration=0.2:size=64x48:rate=25", "-f", "mov"});
    ASSERT_FALSE(movie.isEmpty());
    // Plain words under an upper-case extension: this drag is still accepted, so the name alone is
    // enough and its case does not matter.
    const QString junk = media.path(QStringLiteral("X.MP4"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie at all, just some words");
    file.close();
    const QString text = media.path(QStringLiteral("notes.txt"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("hello");
    notes.close();

    struct Case {
        const char* what;
        QStringList paths;
        bool accepted;
    };
    // Both files of the "two movies" case pass when dragged alone, so its refusal comes from the
    // count.
    for (const Case& k :
         {Case{"a movie with an odd extension", {movie}, true}, Case{"junk named .MP4", {junk}, true},
          Case{"a text file", {text}, false}, Case{"two movies", {movie, junk}, false}, Case{"nothing", {}, false}}) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(ZNScriptEditController::draggingInfoContainsMediaFilenames(*dragOf(k.paths)), k.accepted);
    }
    EXPECT_FALSE(ZNScriptEditController::fileFromDragIfContainsOnlyOneFile(*dragOf({movie, junk})));
    EXPECT_EQ(ZNScriptEditController::fileFromDragIfContainsOnlyOneFile(*dragOf({movie})), movie);
}

TEST_F(MediaDropTest, AKnownFileIsSwitchedToAndANewOneOpensTheImport)
{
    ScopedHome home;
    auto* inUse = context()->insert<ZNMediaFile>();
    // Stored with a tilde, while the requests below pass the full path under the home folder; the
    // two forms have to be matched as one file.
    inUse->setOriginalPath(QStringLiteral("~/Movies/reel1.mov"));
    inUse->setInUse(true);
    project()->addMediaFile(inUse);
    auto* other = context()->insert<ZNMediaFile>();
    other->setOriginalPath(QStringLiteral("~/Movies/reel2.mov"));
    other->setInUse(false);
    project()->addMediaFile(other);
    ZNScriptEditController& edit = start();
    QStringList imports;
    edit.setMediaImportSheet([&](const QString& path) { imports << path; });
    QStringList posted;
    // No name is given, so the callback picks out the two names of interest itself. The list is
    // declared before the observer and so outlives it.
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString(), document->notificationObject(), [&](const Notification& n) {
            if (n.name == QLatin1String(kZNDocumentMediaAssetDidChangeNotification) ||
                n.name == QLatin1String(kZNVideoOverlayShouldForceReloadNotification))
                posted << n.name;
        }));

    edit.requestImportMediaFileFrom(QDir::homePath() + QStringLiteral("/Movies/reel1.mov"));
    EXPECT_TRUE(posted.isEmpty()) << "already in use";

    edit.requestImportMediaFileFrom(QDir::homePath() + QStringLiteral("/Movies/reel2.mov"));
    EXPECT_EQ(other->inUse(), true);
    EXPECT_EQ(inUse->inUse(), false);
    // Comparing whole lists also fixes the order: the asset change is told before the overlay
    // reload.
    EXPECT_EQ(posted,
              (QStringList{kZNDocumentMediaAssetDidChangeNotification, kZNVideoOverlayShouldForceReloadNotification}));
    EXPECT_TRUE(imports.isEmpty());

    edit.requestImportMediaFileFrom(QStringLiteral("/elsewhere/new.mov"));
    EXPECT_EQ(imports, QStringList{"/elsewhere/new.mov"});
}

} // namespace
} // namespace zn::test
