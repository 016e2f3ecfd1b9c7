// A take recorded in the launched application while another copy of it (a process of its own,
// ScriptedCopy.h) saves the project: the take is not cut short by the other version.

#include "RecordWindowOnTheServer.h"
#include "ScriptedCopy.h"
#include "ServerRecordingSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zn::test {
namespace {

using Booth = RecordWindowInTheApplication;

QStringList sceneNames(ZNShellDocument* document)
{
    QStringList names;
    for (ZNScene* scene : document->document().managedObjectContext()->fetch<ZNScene>(
             {}, {SortDescriptor{QStringLiteral("start"), true, {}}}))
        names << scene->name().value_or(QString());
    return names;
}

// The other copy saves in the take's pre-roll, then inside its line: the transport plays through
// the post-roll, the take holds all of it, and the other version is asked about (and shown) only
// once the take is in its file, in the Record window left open on the same line.
TEST_F(RecordWindowOnTheServer, AnotherCopysSaveWaitsUntilTheTakeIsInItsFile)
{
    const QString uuid = QStringLiteral("F-3");
    const double lineAt = 21.0;
    const auto span = qsizetype(std::llround((1.0 + Booth::kPostroll) * Booth::kRate));
    ScriptedCopy other(booth.projectPath);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    const auto alertTitles = [&] {
        QStringList titles;
        for (const AlertRequest& asked : booth.alerts->requests())
            titles << asked.title;
        return titles;
    };
    struct Case {
        const char* what;
        bool insideTheLine;
        const char* rename;
        QStringList scenes; // after the other copy's save
    };
    for (const Case& c : {Case{"in the pre-roll", false, "rename Opening|Cold open", {"Cold open", "Ending"}},
                          Case{"inside the line", true, "rename Ending|Finale", {"Cold open", "Finale"}}}) {
        SCOPED_TRACE(c.what);
        // Opened once, at the start: each reload brings it back as it was.
        ASSERT_TRUE(booth.window() && booth.window()->isVisible()) << "the Record window was closed";
        const QString title = booth.select(uuid);
        ZNShellDocument* before = booth.shell();
        OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
        ASSERT_EQ(other.ask(QString::fromLatin1(c.rename), QStringLiteral("renamed")), QStringLiteral("renamed"));
        booth.window()->recordSelectedLinesButton()->click();
        ASSERT_TRUE(runUntil([&] { return booth.transport()->isPlaying() && engine.isRecording(); }, 15000))
            << "the take never began";
        if (c.insideTheLine) {
            ASSERT_TRUE(runUntil([&] { return engine.isRecording() && !engine.prepareRecording(); }, 20000))
                << "the take never reached its line";
        }
        const QString take = engine.recordingFilePath();
        other.send(QStringLiteral("save"));
        // The take plays on to its post-roll's end, in the same project, whatever the other copy did.
        double reached = 0.0;
        bool sameProject = true;
        bool asked = false;
        booth.alerts->clear();
        booth.alerts->enqueue(1); // Revert to Saved, once asked
        ASSERT_TRUE(runUntil(
            [&] {
                sameProject = sameProject && booth.shell() == before;
                asked = asked || !booth.alerts->requests().empty();
                if (!sameProject || !booth.transport()->isPlaying())
                    return true;
                reached = std::max(reached, booth.transport()->currentTime() - Booth::kProjectStart);
                return false;
            },
            30000))
            << "the transport still plays at " << booth.transport()->currentTime() - Booth::kProjectStart;
        EXPECT_TRUE(sameProject) << "reloaded while the take was recorded";
        EXPECT_FALSE(asked) << "asked while the take was recorded";
        EXPECT_GT(reached, lineAt + 1.0) << "stopped before the line's end";
        EXPECT_EQ(other.take(QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
        ASSERT_TRUE(runUntil([&] { return !engine.isRecording(); }, 20000)) << "the take never ended";
        ASSERT_FALSE(take.isEmpty());
        const std::optional<std::vector<float>> sound = wavSamples(take);
        ASSERT_TRUE(sound) << take.toStdString();
        EXPECT_EQ(sound->size(), span) << "samples of the take's " << span;

        // Once the take is done the project is asked about (the take marked its line done, an edit
        // of this copy), and reverted shows the other version.
        ASSERT_TRUE(runUntil(
            [&] { return booth.shell() && booth.shell() != before && booth.shell()->document().project(); }, 30000))
            << "never reverted; asked: " << alertTitles().join(u'|').toStdString();
        ASSERT_EQ(booth.alerts->requests().size(), 1u) << alertTitles().join(u'|').toStdString();
        EXPECT_EQ(booth.alerts->requests()[0].title,
                  QStringLiteral("“Spot.znproj” was changed by another copy of Zarnel or another application."));
        ASSERT_TRUE(runUntil([&] { return sceneNames(booth.shell()) == c.scenes; }, 30000))
            << sceneNames(booth.shell()).join(u'|').toStdString();
        ASSERT_TRUE(runUntil([&] { return booth.transport() && booth.transport()->playerReady(); }, 30000));
        EXPECT_TRUE(runUntil(
            [&] { return booth.window() && booth.window()->isVisible() && booth.window()->windowTitle() == title; },
            30000))
            << "the Record window after the reload: "
            << (booth.window() ? booth.window()->windowTitle().toStdString() : std::string("none"));
    }
}

} // namespace
} // namespace zn::test
