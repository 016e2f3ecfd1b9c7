/*
 * Checks how text placed on a synthetic PDF page becomes scenes with speeches, one stage at a
 * time. The first tests look at letters gathered into lines and chunks, the next let a session
 * give those lines types, and the last build scenes from lines whose types are set by hand, so
 * that a change in typing does not disturb them. The page's y is the baseline of the next text and
 * grows upwards. Expected values run from the top of the page down, so the builders add lines in
 * that order.
 */
#include "PDFScriptTestSupport.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

using test::SyntheticPage;
using Type = ZNPDFScriptLineDataType;

// Left edges of the columns in the usual layout, growing from action to transition. Tests pick
// other values where a line should stand outside these columns, such as 126 and 342 for two
// speeches side by side.
constexpr double kAction = 108, kDialogue = 180, kParen = 223, kCue = 266, kTransition = 432;

QStringList chunksOf(const ZNPDFScriptRawLine& line)
{
    return line.lineStringChunks();
}

struct PlacedText {
    double x;
    const char* text;
    double height = 12;
};

struct LineCase {
    const char* what;
    std::vector<PlacedText> texts; // all on one baseline
    std::vector<QStringList> chunks; // per resulting line, top to bottom
    // Left edge of the topmost resulting line, which need not be the first text put on the page.
    double firstMinX;
};

TEST(PDFRawLines, GatherLettersIntoLinesChunksAndEdges)
{
    // Some rows differ in one detail. The left margin number goes but the right one stays as a
    // chunk, and the edge moves from 72 to 108. One leading space leaves the edge at 100, two push
    // it to 114. Asterisks leave no chunk, yet spaces leave an empty one.
    const LineCase cases[] = {
        {"two columns side by side", {{126, "JOHN"}, {342, "MARY"}}, {{"JOHN", "MARY"}}, 126},
        {"scene numbers in both margins",
         {{72, "12"}, {108, "INT. HOUSE - DAY"}, {530, "12"}},
         {{"INT. HOUSE - DAY", "12"}},
         108},
        {"a number alone stays", {{72, "12."}}, {{"12."}}, 72},
        {"one leading space is the edge", {{100, " HELLO"}}, {{"HELLO"}}, 100},
        {"two leading spaces are indentation", {{100, "  HELLO"}}, {{"HELLO"}}, 114},
        {"revision asterisks alone make no chunk", {{108, "SOME ACTION"}, {560, "*"}}, {{"SOME ACTION"}}, 108},
        {"spaces alone make an empty chunk", {{108, "A"}, {300, "   "}}, {{"A", ""}}, 108},
        {"a small raised letter misses the band", {{108, "E=MC"}, {137, "2", 4}}, {{"2"}, {"E=MC"}}, 137},
        {"a letter taller than a page line is dropped", {{108, "AB"}, {300, "X", 130}}, {{"AB"}}, 108},
        {"narrow gaps do not split", {{108, "NO"}, {130, "GAP"}}, {{"NOGAP"}}, 108},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticPage page;
        for (const PlacedText& t : c.texts) {
            // The raised letter sits 10 above the baseline.
            const double y = page.y;
            // The raise applies to this one text, and y is put back after it. The raised 2 then
            // forms a line of its own above E=MC, which is why that row expects 137, the edge of
            // the 2, as its first edge.
            if (t.height < 12)
                page.y += 10;
            page.put(t.x, QString::fromUtf8(t.text), t.height);
            page.y = y;
        }
        const auto lines = page.lines();
        // Ends the test on a wrong count, because the loop indexes both lists together and front()
        // needs at least one line.
        ASSERT_EQ(lines.size(), c.chunks.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(chunksOf(*lines[i]), c.chunks[i]);
        }
        EXPECT_EQ(lines.front()->minX(), c.firstMinX);
    }
}

// The same layout as the margin number row above, read with the option off: both numbers remain as
// chunks and the left one sets the edge at 72. The x positions run parallel to the chunks.
TEST(PDFRawLines, MarginNumbersStayWhenNotAsked)
{
    SyntheticPage page;
    page.put(72, QStringLiteral("12")).put(108, QStringLiteral("INT. HOUSE - DAY")).put(530, QStringLiteral("12"));
    const auto lines = page.lines(false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(chunksOf(*lines[0]), (QStringList{"12", "INT. HOUSE - DAY", "12"}));
    EXPECT_EQ(lines[0]->xPosOfChanks(), (std::vector<double>{72, 108, 530}));
    EXPECT_EQ(lines[0]->minX(), 72);
}

TEST(PDFRawLines, LinesComeTopToBottomWhateverTheTextOrder)
{
    SyntheticPage page;
    page.y = 100;
    page.put(108, QStringLiteral("LOW"));
    page.y = 700;
    page.put(108, QStringLiteral("HIGH"));
    page.y = 400;
    page.put(108, QStringLiteral("MIDDLE"));
    // Back on the baseline of LOW after two other lines: text added last still joins the line it
    // stands on, as its second chunk.
    page.y = 100;
    page.put(200, QStringLiteral("LOWER RIGHT"));
    const auto lines = page.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->lineString(), QStringLiteral("HIGH"));
    EXPECT_EQ(lines[1]->lineString(), QStringLiteral("MIDDLE"));
    EXPECT_EQ(chunksOf(*lines[2]), (QStringList{"LOW", "LOWER RIGHT"}));
}

TEST(PDFRawLines, ParagraphContinuationFollowsThePagesLineGap)
{
    // continues has one entry more than spacings, since the first line has no gap above it and
    // continues nothing. A gap of 24 among gaps of 12 breaks the paragraph, while a gap of 30 does
    // not when it is the only one on the page and nothing smaller stands against it.
    struct Case {
        const char* what;
        std::vector<double> spacings;
        std::vector<bool> continues;
    } cases[] = {
        {"all equally spaced", {12, 12, 12}, {false, true, true, true}},
        {"a blank line breaks the paragraph", {12, 12, 24, 12}, {false, true, true, false, true}},
        {"two lines", {30}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticPage page;
        page.line(kAction, QStringLiteral("FIRST"));
        for (double spacing : c.spacings) {
            // Adjusts the usual step of 12 to the wanted spacing: 12 changes nothing, 24 lowers
            // the baseline by another 12 and 30 by another 18.
            page.y += 12 - spacing;
            page.line(kAction, QStringLiteral("MORE"));
        }
        const auto lines = page.lines();
        ASSERT_EQ(lines.size(), c.continues.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i]->belongToParagraphOfPreviousLine, c.continues[i]) << i;
    }
}

TEST(PDFRawLines, InnerLineBreaksBecomeSpacesOnly)
{
    ZNPDFScriptRawLine line;
    // The x is 7.2 times the number of letters held so far, so a new letter starts where the
    // previous ones end and no gap splits the line.
    for (QChar c : QStringLiteral("\nA\nB\n"))
        line.appendString(c, QRectF(line.letters().size() * 7.2, 0, 7.2, 12), SyntheticPage::kPage);
    // The breaks are replaced in this step. The one between A and B becomes a space, and those at
    // the two ends stay as they are.
    line.refineLineString();
    EXPECT_EQ(line.lineString(), QStringLiteral("\nA B\n"));
}

TEST(PDFRawLines, CharacterNameChunks)
{
    // Letter case counts for some suffixes: (V.O.) is cut off but (v.o.) stays in the name, while
    // (cont'd) goes in either case, with a straight or a curly apostrophe. (OFF) is not a known
    // suffix. A parenthetical alone leaves no name at all, which a later test on line types relies
    // on.
    const std::pair<const char*, QStringList> cases[] = {
        {"JOHN (V.O.)", {"JOHN"}},
        {"JOHN (O.S.)", {"JOHN"}},
        {"MARY (cont'd)", {"MARY"}},
        {"MARY (CONT\u2019D)", {"MARY"}},
        {"(beat)", {}},
        {"JOHN (v.o.)", {"JOHN (v.o.)"}},
        {"JOHN (OFF)", {"JOHN (OFF)"}},
        {"DR. JONES", {"DR. JONES"}},
    };
    for (const auto& [text, names] : cases) {
        SyntheticPage page;
        page.put(kCue, QString::fromUtf8(text));
        const auto lines = page.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->characterNameStringChunks(), names) << text;
    }
    // The suffixes are cut per chunk, so a double cue gives two clean names in column order.
    SyntheticPage dual;
    dual.put(126, QStringLiteral("JOHN (CONT'D)")).put(342, QStringLiteral("MARY (V.O.)"));
    EXPECT_EQ(dual.lines()[0]->characterNameStringChunks(), (QStringList{"JOHN", "MARY"}));
}

TEST(PDFLineTypes, TextTests)
{
    using D = ZNPDFScriptLineDataTypeDetector;
    // These tests see the text alone, without its position or neighbours. A row has at most one
    // true, and the rows without any are near misses: a lower case heading, a continuation note in
    // parentheses that must not pass for a comment, and "smash cut to:", which fails although
    // "dissolve to:" passes.
    struct Case {
        const char* text;
        bool scene, name, comment, transition;
    } cases[] = {
        {"INT. KITCHEN - DAY", true, false, false, false},
        {"int. kitchen", false, false, false, false},
        {"12 EXT. FIELD", true, false, false, false},
        {"JOHN (cont'd)", false, true, false, false},
        {"ANNA (V.O.)", false, true, false, false},
        {"JOE (CONT\u2019D)", false, true, false, false},
        {"  (quietly)  ", false, false, true, false},
        {"(CONTINUED)", false, false, false, false},
        {"(continued)", false, false, false, false},
        {"FADE OUT.", false, false, false, true},
        {"CUT TO:", false, false, false, true},
        {"smash cut to:", false, false, false, false},
        {"dissolve to:", false, false, false, true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(D::textLikeScenes(text), c.scene) << c.text;
        EXPECT_EQ(D::textLikeCharacterNames(text), c.name) << c.text;
        EXPECT_EQ(D::textLikeComments(text), c.comment) << c.text;
        EXPECT_EQ(D::textLikeTransition(text), c.transition) << c.text;
    }
}

// A page in the usual layout; each line with the type it should get.
struct TypedPage {
    SyntheticPage page;
    // One entry per line that holds text, in page order. Blank lines add nothing here, because the
    // page yields no raw line for them.
    std::vector<Type> expected;

    TypedPage& add(double x, const char* text, Type type)
    {
        page.line(x, QString::fromUtf8(text));
        expected.push_back(type);
        return *this;
    }
    // Widens the gap above the next line, which ends a paragraph, without adding an expected type.
    TypedPage& blank()
    {
        page.next();
        return *this;
    }
    // The caller owns the session, so that it can still ask the line type detector for the names
    // it collected once the types are known.
    std::vector<Type> typed(ZNPDFScriptImportSession& session) const
    {
        session.analyseRawLines(page.lines());
        std::vector<Type> types;
        for (const auto& line : session.rawScriptLines())
            types.push_back(line->dataType);
        return types;
    }
};

TEST(PDFLineTypes, TypesAScreenplayPage)
{
    TypedPage p;
    p.add(kAction, "INT. KITCHEN - DAY", Type::Scene).blank();
    // More action than headings in the left margin: the margin is no heading cluster.
    p.add(kAction, "John stirs a pot.", Type::None).add(kAction, "It smells good.", Type::None).blank();
    // Repeats cue and dialogue so that their columns hold several lines to cluster. The middle
    // round adds the variations: a suffix on the name, and a parenthetical between cue and
    // dialogue.
    for (int i = 0; i < 3; ++i) {
        p.add(kCue, i == 1 ? "MARY (CONT'D)" : "JOHN", Type::Character);
        if (i == 1)
            p.add(kParen, "(tasting)", Type::Comment);
        p.add(kDialogue, "Some words that are said", Type::Script);
        p.add(kDialogue, "and a few more.", Type::Script).blank();
    }
    p.add(kTransition, "CUT TO:", Type::Transition).blank();
    p.add(kAction, "EXT. GARDEN - NIGHT", Type::Scene).blank();
    p.add(kAction, "Nobody is there.", Type::None).add(kAction, "Not even a cat.", Type::None).blank();
    p.add(kCue, "JOHN", Type::Character);
    p.add(kDialogue, "Hello?", Type::Script);
    ZNPDFScriptImportSession session;
    EXPECT_EQ(p.typed(session), p.expected);
    // Read after typed() has run, since the analysis collects the names. MARY (CONT'D) counts as
    // MARY, and JOHN appears once despite three cues.
    EXPECT_EQ(session.lineTypeDetector().characterNames(), (QSet<QString>{"JOHN", "MARY"}));
}

TEST(PDFLineTypes, SideBySideDialogueKeepsItsColumns)
{
    TypedPage p;
    p.add(kAction, "INT. HALL - DAY", Type::Scene).blank();
    // Two ordinary speeches come first, to make both names known and to fill the cue and dialogue
    // columns. The double cue further down stands at 166 and 382, away from the usual cue column
    // at 266.
    for (const char* name : {"JOHN", "MARY"}) {
        p.add(kCue, name, Type::Character);
        p.add(kDialogue, "Words for the cluster.", Type::Script).blank();
    }
    // Puts the texts on one baseline and then moves on, so a call makes one line with one expected
    // type however many chunks it has.
    auto columns = [&p](std::initializer_list<std::pair<double, const char*>> texts, Type type) {
        for (const auto& [x, text] : texts)
            p.page.put(x, QString::fromUtf8(text));
        p.page.next();
        p.expected.push_back(type);
    };
    // Both names are known cues: a cue of two, then lines of two chunks are its dialogue.
    columns({{166, "JOHN"}, {382, "MARY"}}, Type::Character);
    columns({{126, "Left words"}, {342, "Right words"}}, Type::Script);
    // A single chunk at 342 is dialogue here, straight after a line of two columns. The same x
    // further down, after a line of three chunks and a blank one, gets no type.
    columns({{342, "Right goes on"}}, Type::Script);
    columns({{126, "three"}, {250, "chunks"}, {342, "here"}}, Type::None);
    p.blank();
    columns({{342, "After a blank line"}}, Type::None);
    ZNPDFScriptImportSession session;
    EXPECT_EQ(p.typed(session), p.expected);
}

TEST(PDFLineTypes, WithoutACharacterClusterOnlyLinesWithoutNamesAreCues)
{
    // Every line right of the centre: no cluster can be the character cluster. A parenthetical
    // among more lines that do not vote has no name chunk, which makes it a cue.
    TypedPage p;
    p.add(400, "SOME TEXT", Type::None);
    p.add(400, "MORE TEXT", Type::None);
    p.add(400, "EVEN MORE", Type::None);
    p.add(400, "(aside)", Type::Character);
    // The heading is recognised by its text even though it stands far from the left margin.
    p.add(420, "INT. ROOM - DAY", Type::Scene);
    ZNPDFScriptImportSession session;
    EXPECT_EQ(p.typed(session), p.expected);
    // The line typed as a cue has no name chunk, so it adds nothing to the set.
    EXPECT_TRUE(session.lineTypeDetector().characterNames().isEmpty());
}

// Lines with their types set by hand, for the scene building alone.
struct ScriptBuilder {
    SyntheticPage page;
    // Matched to the page's lines by index, so lines must be added from the top down, one type for
    // each.
    std::vector<Type> types;

    ScriptBuilder& add(Type type, std::initializer_list<std::pair<double, const char*>> texts)
    {
        for (const auto& [x, text] : texts)
            page.put(x, QString::fromUtf8(text));
        page.next();
        types.push_back(type);
        return *this;
    }
    // Builds fresh lines and a fresh session on each call. The lines go straight in with their
    // types, so the detector has no part in the result.
    QString scenes() const
    {
        auto lines = page.lines();
        EXPECT_EQ(lines.size(), types.size());
        // Bounded by both sizes: a mismatch is reported by the check above and the loop still
        // stays within both lists.
        for (std::size_t i = 0; i < lines.size() && i < types.size(); ++i)
            lines[i]->dataType = types[i];
        ZNPDFScriptImportSession session;
        session.setRawScriptLines(lines);
        return test::describeScenes(session.pdfScenes());
    }
};

TEST(PDFScriptAnalysis, BuildsScenesOfSpeechGroups)
{
    struct Case {
        const char* what;
        ScriptBuilder script;
        // The scenes as text: a bar between scenes, the speeches of a scene in braces with a slash
        // between them, and a speech as its name, a colon and its words. A scene without speeches
        // is just its name.
        const char* expected;
    };
    std::vector<Case> cases;
    // add returns a reference, so the Case takes a copy of the builder and does not depend on the
    // temporary it was chained on.
    cases.push_back({"dialogue before any cue is dropped; a cue before any heading opens a nameless scene",
                     ScriptBuilder()
                         .add(Type::Script, {{kDialogue, "Lost words."}})
                         .add(Type::Character, {{kCue, "JOHN"}})
                         .add(Type::Script, {{kDialogue, "Kept words."}}),
                     "No name{JOHN: Kept words.}"});
    // The lines are read with margin numbers taken off, which removes the left 12 but not the
    // right one. The heading thus arrives as two chunks, and the second must not end up in the
    // scene's name.
    cases.push_back({"a heading with margin numbers names its scene by the middle chunk",
                     ScriptBuilder()
                         .add(Type::Scene, {{72, "12"}, {kAction, "INT. HOUSE - NIGHT"}, {530, "12"}})
                         .add(Type::Scene, {{kAction, "EXT. YARD - DAY"}}),
                     "INT. HOUSE - NIGHT|EXT. YARD - DAY"});
    // The second cue follows with no dialogue in between, so it extends the name and does not
    // start a speech of its own.
    cases.push_back({"a cue on two lines joins its names",
                     ScriptBuilder()
                         .add(Type::Scene, {{kAction, "INT. HOUSE - NIGHT"}})
                         .add(Type::Character, {{kCue, "JOHN"}})
                         .add(Type::Character, {{kCue, "SMITH"}})
                         .add(Type::Script, {{kDialogue, "Hi."}}),
                     "INT. HOUSE - NIGHT{JOHN SMITH: Hi.}"});
    cases.push_back({"a parenthetical and its dialogue make one speech",
                     ScriptBuilder()
                         .add(Type::Scene, {{kAction, "INT. HOUSE - NIGHT"}})
                         .add(Type::Character, {{kCue, "MARY"}})
                         .add(Type::Comment, {{kParen, "(softly)"}})
                         .add(Type::Script, {{kDialogue, "Come in,"}})
                         .add(Type::Script, {{kDialogue, "please."}}),
                     "INT. HOUSE - NIGHT{MARY: (softly) Come in, please.}"});
    // The last line has one chunk, at 342. Since two column dialogue came before it, it is matched
    // to the right column and goes on MARY's speech.
    cases.push_back({"side by side dialogue fills both speeches; one column going on goes to its cue",
                     ScriptBuilder()
                         .add(Type::Scene, {{kAction, "INT. HOUSE - NIGHT"}})
                         .add(Type::Character, {{166, "JOHN"}, {382, "MARY"}})
                         .add(Type::Script, {{126, "Left one"}, {342, "Right one"}})
                         .add(Type::Script, {{342, "Right two"}}),
                     "INT. HOUSE - NIGHT{JOHN: Left one / MARY: Right one Right two}"});
    // The counterpart of the case before: the same x of 342, but no two column line has come yet,
    // so the words go to JOHN and MARY's speech stays empty.
    cases.push_back({"one chunk right after a double cue goes to the first speech",
                     ScriptBuilder()
                         .add(Type::Scene, {{kAction, "INT. HOUSE - NIGHT"}})
                         .add(Type::Character, {{166, "JOHN"}, {382, "MARY"}})
                         .add(Type::Script, {{342, "Only one"}}),
                     "INT. HOUSE - NIGHT{JOHN: Only one / MARY: }"});
    // The second heading opens its scene, yet the words join JOHN's speech back in the first one,
    // so EXT. YARD - DAY is left without speeches.
    cases.push_back({"dialogue after a heading without a cue goes on the last speech",
                     ScriptBuilder()
                         .add(Type::Scene, {{kAction, "INT. HOUSE - NIGHT"}})
                         .add(Type::Character, {{kCue, "JOHN"}})
                         .add(Type::Script, {{kDialogue, "First."}})
                         .add(Type::Scene, {{kAction, "EXT. YARD - DAY"}})
                         .add(Type::Script, {{kDialogue, "Still John."}}),
                     "INT. HOUSE - NIGHT{JOHN: First. Still John.}|EXT. YARD - DAY"});
    // The transition stands between the cue and its dialogue and leaves no trace: JOHN is still
    // the speaker when the words arrive.
    cases.push_back({"transitions and action end nothing",
                     ScriptBuilder()
                         .add(Type::Scene, {{kAction, "INT. HOUSE - NIGHT"}})
                         .add(Type::Character, {{kCue, "JOHN"}})
                         .add(Type::Transition, {{kTransition, "CUT TO:"}})
                         .add(Type::Script, {{kDialogue, "Words."}}),
                     "INT. HOUSE - NIGHT{JOHN: Words.}"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.script.scenes(), QString::fromUtf8(c.expected));
    }
}

TEST(PDFScriptAnalysis, SpeechComponentsAreTrimmedAndOnOneLine)
{
    ZNPDFScriptLine line;
    // Four pieces leave two components. The break inside the first becomes a space and its ends
    // are trimmed, while the empty piece and the one of white space alone add nothing, so the
    // joined line has no double spaces.
    for (const char* piece : {"  Hello\nthere ", "", " \n ", "again"})
        line.appendLineComponent(QString::fromUtf8(piece));
    EXPECT_EQ(line.components, (QStringList{"Hello there", "again"}));
    EXPECT_EQ(line.scriptLine(), QStringLiteral("Hello there again"));
}

} // namespace
} // namespace zn
