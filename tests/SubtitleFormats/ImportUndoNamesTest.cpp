/*
 * Runs four importers, for dub blocks, EBU STL, TTML and TTAL, against one shared document, and
 * checks the undo step each leaves behind. Every round empties the undo stack, imports a file of
 * one line, reads the action's name, undoes it and counts the lines again. The undo also brings
 * the document back to where the next round starts.
 */
#include "Models/ZNUndoManager.h"
#include "STLBuilder.h"
#include "SubtitleFormats/Kitchen/ZNDubBlockTasks.h"
#include "SubtitleFormats/NETFLIX/ZNTTALImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"
#include "SubtitleTestSupport.h"

#include <functional>

namespace zn::test {
namespace {

class ImportUndoNames : public SubtitleTest { };

// Edit ▸ Undo names the step an import's changes make, and takes the whole import back.
TEST_F(ImportUndoNames, EachUndoableImportNamesItsStep)
{
    STLBuilder stl;
    stl.blocks = {{0, 0xFF, 0, {0, 0, 1, 0}, {0, 0, 2, 0}, "Hello"}};
    const QByteArray ttml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<tt xmlns=\"http://www.w3.org/ns/ttml\" xml:lang=\"fr\"><body><div>"
                            "<p begin=\"00:00:01.000\" end=\"00:00:02.000\">Bonjour</p></div></body></tt>\n";
    const QByteArray ttal = R"({
 "meta": {"fps": "FPS_2500", "lang": "en", "type": "DUB_SCRIPT"},
 "characters": {"c1": {"name": "ANNA"}},
 "events": {"e1": {"start": 25, "end": 50, "characterId": "c1", "txt": "First"}}
})";
    // The name serves both as the trace of a failing round and as the exact text the undo and redo
    // actions must carry.
    struct Case {
        const char* name;
        // Held as a function so that the file is written and the task run inside the loop, after
        // the undo stack has been emptied. The lambdas capture the sample files by reference, so
        // those must outlive the table.
        std::function<Result()> import;
    };
    const Case cases[] = {
        {"Import Dub Blocks",
         [&] {
             auto task = std::make_shared<ZNImportDubBlocksTask>(&document);
             task->setFileURL(
                 writeNamed(QStringLiteral("blocks.txt"), "DUB[0 N 00:00:01:00>00:00:02:00] ANNA\nHello\n"));
             return run(task);
         }},
        {"Import EBU STL Subtitles",
         [&] {
             const QString path = writeNamed(QStringLiteral("film.stl"), stl.bytes());
             auto task = std::make_shared<ZNSTLImportTask>(&document);
             task->setFileURL(path);
             task->setMetadata(ZNSubtitleMetadata::metadataFromSTLData(readFile(path)));
             task->setDefaultLanguageCode(QStringLiteral("fr"));
             return run(task);
         }},
        {"Import TTML Subtitles",
         [&] {
             auto task = std::make_shared<ZNTTMLImportTask>(&document);
             task->setFileURL(writeNamed(QStringLiteral("film.ttml"), ttml));
             task->setMetadata(ZNSubtitleMetadata::metadataFromSMPTETTRoot(ZNTTMLDocument::fromBytes(ttml).root));
             task->setDefaultLanguageCode(QStringLiteral("fr"));
             return run(task);
         }},
        {"Import TTAL Timed Text",
         [&] {
             auto task = std::make_shared<ZNTTALImportTask>(&document);
             task->setClqttFileURL(writeNamed(QStringLiteral("in.ttal"), ttal));
             return run(task);
         }},
    };
    UndoManager* undo = context().undoManager();
    ASSERT_NE(undo, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Work still waiting in the event queue is run first, so that an action it might register
        // is cleared with the others and not taken for the import's.
        drainEvents();
        undo->removeAllActions();
        const std::size_t before = lines().size();
        const Result r = c.import();
        ASSERT_TRUE(r.ok) << r.error.message.toStdString();
        // Without a line added, the count after the undo would match whether or not the undo had
        // done anything.
        ASSERT_GT(lines().size(), before);
        ASSERT_TRUE(undo->canUndo());
        EXPECT_EQ(undo->undoActionName().toStdString(), c.name);
        undo->undo();
        drainEvents();
        EXPECT_EQ(lines().size(), before);
        // The undone step has to keep its name on the redo side as well.
        EXPECT_EQ(undo->redoActionName().toStdString(), c.name);
    }
}

} // namespace
} // namespace zn::test
