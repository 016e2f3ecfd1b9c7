/*
 * Writes small PDFs into a temporary folder and checks what the reader makes of them, from single
 * letters up to scenes. A test opens its file with ZNPDFPopplerDocument, then reads letter boxes
 * straight from the document or hands it to a ZNPDFScriptImportSession. The session gets its page
 * range first, then startAnalysis(), and only then is pdfScenes() compared as one line of text.
 * Opening gives either a document or an error, so the result is tested before it is dereferenced.
 */
#include "PDFScriptTestSupport.h"

#include "ScriptFormats/Pdf/ZNPDFPopplerDocument.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

using test::block;
using test::makePDF;
using test::page;
using test::scriptJSON;

// The pages mix what belongs to a speech with what does not. Scene numbers, action lines, the
// transition and the lone mark at x 560 are absent from the expected text, and so are the (V.O.)
// and (CONT'D) after a name, while a parenthetical stays as part of the speech.
TEST(PDFScriptFile, ReadsAScreenplayIntoScenesAndSpeeches)
{
    QTemporaryDir dir;
    const QJsonArray page1 = page({
        block({"action", "A TITLE PAGE"}),
    });
    const QJsonArray page2 = page({
        block({"heading", "INT. HOUSE - NIGHT", "12"}),
        block({"action", "John enters, wet and tired."}),
        block({"cue", "JOHN"}),
        block({"dialogue", "It is raining\u2026 again.", "And it will not stop."}),
        block({"cue", "MARY (V.O.)"}),
        block({"paren", "(from upstairs)"}),
        block({"dialogue", "Dry off first!"}),
        block({"transition", "CUT TO:"}),
        block({"heading", "EXT. GARDEN - NIGHT", "13"}),
        block({"cue", "JOHN (CONT'D)"}),
        block({"dialogue", "Who left the gate open?"}),
        block({"raw", 560, "*"}),
    });
    const QJsonArray page3 = page({
        block({"dual", QJsonArray{"JOHN", "Not me.", "Never."}, QJsonArray{"MARY", "Nor me.", "Honestly."}}),
        block({"cue", "MARY"}),
        block({"dialogue", "Let us go in."}),
    });
    const QString path = makePDF(dir, QStringLiteral("play.pdf"),
                                 {QStringLiteral("script"), scriptJSON(QJsonArray{page1, page2, page3})});
    auto document = ZNPDFPopplerDocument::open(path);
    ASSERT_TRUE(document) << document.error().message.toStdString();
    EXPECT_EQ((*document)->pageCount(), 3);

    ZNPDFScriptImportSession session(document->get());
    // Page indexes count from 0 here, so 1 passes over the title page. A last index of -1 reads to
    // the end: the expected text holds the dual speech of page 3.
    session.firstImportPageIndex = 1;
    session.lastImportPageIndex = -1;
    std::vector<double> progress;
    session.progressReporter = [&progress](double value) { progress.push_back(value); };
    // The analysis reports within the share given by maxProgress. Two pages are read, so each adds
    // 0.2 / 2 = 0.1; the skipped title page gives no report.
    session.maxProgress = 0.2;
    session.startAnalysis();
    EXPECT_EQ(progress, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(test::describeScenes(session.pdfScenes()),
              QStringLiteral("INT. HOUSE - NIGHT{JOHN: It is raining... again. And it will not stop.}"
                             "{MARY: (from upstairs) Dry off first!}"
                             "|EXT. GARDEN - NIGHT{JOHN: Who left the gate open?}"
                             "{JOHN: Not me. Never. / MARY: Nor me. Honestly.}{MARY: Let us go in.}"));
}

TEST(PDFScriptFile, AnEllipsisGlyphGivesThreeStopsInOneBox)
{
    QTemporaryDir dir;
    const QString path = makePDF(
        dir, QStringLiteral("dots.pdf"),
        {QStringLiteral("script"), scriptJSON(QJsonArray{QJsonValue(page({block({"raw", 108, "Wait\u2026 now"})}))})});
    auto document = ZNPDFPopplerDocument::open(path);
    ASSERT_TRUE(document);
    QRectF page;
    const ZNPDFPageLetters letters = (*document)->lettersOfPage(0, page);
    QString text;
    for (const auto& letter : letters)
        text += letter.letter;
    // The checks below index into these eleven letters, so a different text has to end the test
    // here. The stops from the one glyph are 4 to 6, the space is 7, n and o are 8 and 9.
    ASSERT_EQ(text, QStringLiteral("Wait... now"));
    EXPECT_EQ(letters[4].bounds, letters[6].bounds);
    EXPECT_LT(letters[3].bounds.right(), letters[4].bounds.right());
    // Letters keep their own boxes after the glyph: Courier advances 7.2 per letter.
    EXPECT_NEAR(letters[9].bounds.x() - letters[8].bounds.x(), 7.2, 0.01);
    EXPECT_NEAR(letters[0].bounds.x(), 108, 0.5);
    // Page space: y grows upwards from the page's lower edge.
    EXPECT_NEAR(letters[0].bounds.y(), 720 - 3, 3);
    EXPECT_EQ(page, QRectF(0, 0, 612, 792));
}

TEST(PDFScriptFile, RotatedPagesReadAsTheyAreShown)
{
    // Page space of a page turned clockwise, about a crop box that does not start at 0.
    const QRectF crop(10, 20, 600, 800);
    // Measured from the crop's corner, the trim spans 30 to 530 in x and 40 to 740 in y. A quarter
    // turn swaps its sides to 700 by 500: turn 1 puts the corner at x 10 + 40 = 50 and y 20 + (600
    // - 530) = 90, turn 3 at x 10 + (800 - 740) = 70 and y 20 + 30 = 50.
    const QRectF trim(40, 60, 500, 700);
    EXPECT_EQ(znPDFShownRect(trim, crop, 0), trim);
    EXPECT_EQ(znPDFShownRect(trim, crop, 1), QRectF(10 + 40, 20 + 600 - 530, 700, 500));
    EXPECT_EQ(znPDFShownRect(trim, crop, 2), QRectF(10 + 600 - 530, 20 + 800 - 740, 500, 700));
    EXPECT_EQ(znPDFShownRect(trim, crop, 3), QRectF(10 + 800 - 740, 20 + 30, 700, 500));

    QTemporaryDir dir;
    // One page: compilers differ on whether QJsonArray{array} nests the array or copies it.
    const QJsonArray pages{QJsonValue(page({
        block({"heading", "INT. HOUSE - NIGHT", "12"}),
        block({"cue", "JOHN"}),
        block({"dialogue", "It is raining\u2026 again.", "And it will not stop."}),
        block({"dual", QJsonArray{"JOHN", "Not me.", "Never."}, QJsonArray{"MARY", "Nor me.", "Honestly."}}),
        block({"cue", "MARY"}),
        block({"dialogue", "Let us go in."}),
    }))};
    // Returns the scenes of one rotation as text and hands back the box and letters of page 0
    // through the references. A failed open is recorded with EXPECT_TRUE and answered with an
    // empty string, since ASSERT macros cannot be used in a function that returns a value.
    auto read = [&](const QString& rotation, QRectF& bounds, ZNPDFPageLetters& letters) {
        auto document = ZNPDFPopplerDocument::open(
            makePDF(dir, rotation + QStringLiteral(".pdf"), {QStringLiteral("script"), scriptJSON(pages), rotation}));
        EXPECT_TRUE(document);
        if (!document)
            return QString();
        letters = (*document)->lettersOfPage(0, bounds);
        ZNPDFScriptImportSession session(document->get());
        session.firstImportPageIndex = 0;
        session.startAnalysis();
        return test::describeScenes(session.pdfScenes());
    };
    QRectF upright;
    ZNPDFPageLetters uprightLetters;
    const QString expected = read(QStringLiteral("0"), upright, uprightLetters);
    // The unturned page is the yardstick for the turned ones, so its own text is checked first;
    // otherwise four equally wrong readings would pass.
    ASSERT_EQ(expected, QStringLiteral("INT. HOUSE - NIGHT{JOHN: It is raining... again. And it will not stop.}"
                                       "{JOHN: Not me. Never. / MARY: Nor me. Honestly.}{MARY: Let us go in.}"))
        << expected.toStdString();
    for (const QString& rotation : {QStringLiteral("90"), QStringLiteral("180"), QStringLiteral("270")}) {
        QRectF bounds;
        ZNPDFPageLetters letters;
        EXPECT_EQ(read(rotation, bounds, letters), expected) << rotation.toStdString();
        EXPECT_EQ(bounds, upright) << rotation.toStdString();
        // The loop indexes both lists with one counter, so unequal lengths must stop the test
        // before it.
        ASSERT_EQ(letters.size(), uprightLetters.size()) << rotation.toStdString();
        for (size_t i = 0; i < letters.size(); ++i) {
            EXPECT_NEAR(letters[i].bounds.x(), uprightLetters[i].bounds.x(), 0.5) << rotation.toStdString() << " " << i;
            EXPECT_NEAR(letters[i].bounds.y(), uprightLetters[i].bounds.y(), 0.5) << rotation.toStdString() << " " << i;
        }
    }
}

TEST(PDFScriptFile, UnreadableFilesAreRefusedWithTheirReason)
{
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.pdf")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("%PDF-1.4\nthis is not really a PDF\n");
    text.close();
    const QString encrypted = makePDF(dir, QStringLiteral("locked.pdf"), {QStringLiteral("encrypted")});
    QFile truncated(dir.filePath(QStringLiteral("cut.pdf")));
    const QString good = makePDF(dir, QStringLiteral("good.pdf"), {QStringLiteral("pages"), QStringLiteral("2")});
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // The first third of a PDF keeps the header but loses the cross-reference data, which normally
    // stands at the end of the file.
    truncated.write(goodFile.read(goodFile.size() / 3));
    truncated.close();

    const std::pair<QString, const char*> cases[] = {
        {dir.filePath(QStringLiteral("missing.pdf")), "not a readable file"},
        {dir.path(), "not a readable file"},
        {text.fileName(), "not a PDF file"},
        {encrypted, "password"},
        {truncated.fileName(), "not a PDF file"},
    };
    // The error code and the opening words are the same in all cases, so only the reason in the
    // message tells a missing file from a locked one.
    for (const auto& [path, reason] : cases) {
        auto document = ZNPDFPopplerDocument::open(path);
        ASSERT_FALSE(document) << path.toStdString();
        EXPECT_EQ(document.error().code, kZNPDFImportFailedCode);
        EXPECT_TRUE(document.error().message.startsWith(QStringLiteral("Failed to open PDF file.")));
        EXPECT_TRUE(document.error().message.contains(QLatin1String(reason))) << document.error().message.toStdString();
    }
}

TEST(PDFScriptFile, PagesWithoutTextOrOutOfRangeGiveNoLines)
{
    QTemporaryDir dir;
    auto blank = ZNPDFPopplerDocument::open(makePDF(dir, QStringLiteral("blank.pdf"), {QStringLiteral("blank")}));
    ASSERT_TRUE(blank);
    ZNPDFScriptImportSession session(blank->get());
    EXPECT_TRUE(session.rawLinesOfPage(0).empty());
    EXPECT_TRUE(session.rawLinesOfPage(1).empty());
    EXPECT_TRUE(session.rawLinesOfPage(-1).empty());
    // No progressReporter is set here, so the analysis must also run without one.
    session.firstImportPageIndex = 0;
    session.startAnalysis();
    EXPECT_TRUE(session.pdfScenes().empty());
}

} // namespace
} // namespace zn
