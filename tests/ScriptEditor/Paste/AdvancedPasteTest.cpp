/*
 * Feeds clipboard text to the advanced paste sheet and checks the preview rows, option states and
 * result it works out. paste() fills the clipboard and prepares the sheet with a FakeHost, which
 * supplies the scene, the play head's time and the note extractor. A test therefore sets the
 * host's fields before it calls paste(). The options start from known user defaults, and a test
 * then changes them through the sheet's setters or its check box.
 */
#include "ScriptEditor/Paste/ZNAdvancedPasteWindowController.h"

#include "ScriptEditor/Paste/ZNNoteExtracting.h"

#include "Models/LineTestSupport.h"
#include "Models/ZNCharacter.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTableView>

namespace zn::test {
namespace {

class BracketNote : public ZNNoteExtracting {
public:
    Result extractNotes(const QString& text) const override
    {
        // Takes the first "(" and the next ")" after it. The brackets stay in the note, and the
        // spaces on both sides stay in the text, so "Well (smiles) yes" becomes "Well  yes" with
        // two spaces.
        const qsizetype open = text.indexOf(u'(');
        const qsizetype close = text.indexOf(u')', open);
        // Without a complete pair the text comes back unchanged and without a note. This also
        // covers open = -1, where the search for ")" has started from the end of the text.
        if (open < 0 || close < 0)
            return {text, std::nullopt};
        return {text.left(open) + text.mid(close + 1), text.mid(open, close - open + 1)};
    }
};

class FakeHost : public ZNAdvancedPasteHost {
public:
    ZNScene* currentScene() const override { return scene; }
    double currentTime() const override { return time; }
    std::shared_ptr<const ZNNoteExtracting> lastUsedNoteExtractor() const override { return notes; }

    ZNScene* scene = nullptr;
    double time = 0;
    std::shared_ptr<const ZNNoteExtracting> notes = std::make_shared<BracketNote>();
};

// A scene at 0 s with three English lines at 10, 20 and 30 s, 2 s each; French beside English.
class AdvancedPaste : public ::testing::Test {
protected:
    void SetUp() override
    {
        // English is made before French, and the preview's columns come in that order.
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        french = blankSeparatedLanguage(f, QStringLiteral("fr"), false);
        host.scene = f.scene(0.0);
        for (int i = 0; i < 3; ++i) {
            ZNFilmedLine* line = f.line(host.scene, 10.0 + 10.0 * i, 2.0, english);
            line->currentlyDefaultSpokenLine()->setScriptText(QStringLiteral("Line %1").arg(i + 1));
        }
        drainEvents();
    }
    void paste(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        sheet.prepareWithScriptEditController(&host);
    }
    // Each row as "character|en|fr|note", pasting cells marked with "+".
    QStringList shown() const
    {
        QStringList out;
        for (const ZNAdvancedPastePreviewRow& row : sheet.lines()) {
            QStringList cells;
            for (const ZNAdvancedPastePreviewItem& item : row.items)
                cells << (item.pastingItem ? "+" : "") + item.string;
            out << cells.join(u'|');
        }
        return out;
    }

    // Members are built from top to bottom, so the stored options are in place before the sheet is
    // built. They are destroyed in reverse, so the sheet goes before the host and the project it
    // works with.
    ScopedMarkdown markdownOff{false};
    ScopedUserDefault replaceMode{QStringLiteral("replace_paste_mode"), false};
    ScopedUserDefault splitting{QStringLiteral("sentence_slice_enabled"), true};
    ScopedUserDefault extracting{QStringLiteral("extract_note_enabled"), false};
    ScopedUserDefault enclosure{QStringLiteral("note_enclosure_index"), 1};
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNLanguage* french = nullptr;
    FakeHost host;
    ZNAdvancedPasteWindowController sheet;
};

TEST_F(AdvancedPaste, PastingRowCountsTheLinesEndedBeforeThePlayHead)
{
    struct Case {
        double time;
        quint64 row;
    };
    // The lines end at 12, 22 and 32 s, and a line counts once its end is strictly before the play
    // head. At 31.0 s two have ended, so the row is 2 although the third line is playing.
    const Case cases[] = {
        {0.0, 0}, // before the first line
        {12.0, 0}, // at the first line's end: it has not ended before
        {12.5, 1}, {31.0, 2}, // inside the last line
        {40.0, 3}, // after the last line: replace mode appends every row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        host.time = c.time;
        paste(QStringLiteral("Hello"));
        EXPECT_EQ(sheet.pastingRow(), c.row);
    }
}

TEST_F(AdvancedPaste, ReplaceFromTheLastLineReplacesItAndAppendsTheRest)
{
    host.time = 25.0; // pasting row 2 = the number of lines - 1
    paste(QStringLiteral("Ann\tOne\nTwo\nThree"));
    sheet.setReplacingMode(true);
    EXPECT_EQ(shown(),
              (QStringList{"|Line 1||", "|Line 2||", "|+One||", "+No Name|+Two|+-|+", "+No Name|+Three|+-|+"}));
    // The appended rows follow the replaced line: its start, its minimum length and a gap.
    ASSERT_EQ(sheet.lines().size(), 5u);
    EXPECT_GT(sheet.lines()[3].lineStartTime, 30.75);

    // Insert mode: new rows from the play head, the character column taken when given.
    sheet.setReplacingMode(false);
    // At 25 s the three new rows fall between the lines starting at 20 and 30 s, and no existing
    // line is changed.
    EXPECT_EQ(shown(), (QStringList{"|Line 1||", "|Line 2||", "+Ann|+One|+-|+", "+No Name|+Two|+-|+",
                                    "+No Name|+Three|+-|+", "|Line 3||"}));
    EXPECT_DOUBLE_EQ(sheet.lines()[2].lineStartTime, 25.0);
}

TEST_F(AdvancedPaste, SplittingIsOfferedOnlyWhenItChangesTheRows)
{
    // Each row is a single sentence already, so splitting has nothing to do.
    paste(QStringLiteral("One sentence.\nAnother one."));
    EXPECT_FALSE(sheet.splitSentencesEnabled());
    EXPECT_FALSE(sheet.shouldSplitSentences()); // stored YES, but it would change nothing
    EXPECT_FALSE(sheet.splitCheckBox()->isEnabled());

    paste(QStringLiteral("Ann\tFirst. Second.\n\tThird."));
    EXPECT_TRUE(sheet.splitSentencesEnabled());
    EXPECT_TRUE(sheet.shouldSplitSentences());
    // Both halves of a split row keep its character, while a row that came without one stays
    // without.
    EXPECT_EQ(sheet.sentenceSplittedPastingLineData(),
              (ZNPasteRows{{"Ann", "First."}, {"Ann", "Second."}, {"", "Third."}}));
    // Three existing lines and three split rows. Switching the splitting off leaves two pasted
    // rows, hence 5.
    EXPECT_EQ(sheet.lines().size(), 6u);
    sheet.splitCheckBox()->click();
    EXPECT_EQ(sheet.lines().size(), 5u);
}

TEST_F(AdvancedPaste, NotesComeOutIntoTheirColumnAndANoteAloneLeavesTheMark)
{
    // After the last line, so the pasted rows come behind the three existing ones and mid(3)
    // returns just those.
    host.time = 40.0;
    paste(QStringLiteral("(sighs)\nWell (smiles) yes"));
    sheet.setShouldExtractOnScreenNotes(true);
    // Taking the note out of the first row leaves no text, so "*" stands in for it. The second row
    // keeps the rest of its text.
    EXPECT_EQ(shown().mid(3), (QStringList{"+No Name|+*|+-|+(sighs)", "+No Name|+Well  yes|+-|+(smiles)"}));
    // The same text now goes to the French column, and English gets the "-" of a language without
    // text.
    sheet.setSelectedLanguageIndex(1); // French
    EXPECT_EQ(shown().mid(3), (QStringList{"+No Name|+-|+*|+(sighs)", "+No Name|+-|+Well  yes|+(smiles)"}));
}

TEST_F(AdvancedPaste, OneFilteredCharacterNamesRowsWithoutCharacter)
{
    auto* anna = f.context->insert<ZNCharacter>();
    anna->setName(QStringLiteral("Anna"));
    f.project->initializeFilteredCharacters();
    // Index 0 is Anna, the one character in the project. The filtered list is initialised before
    // an index into it is set.
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{0});
    host.time = 40.0;
    // The text has no character column, so the name has to come from the filter.
    paste(QStringLiteral("Hi"));
    EXPECT_EQ(sheet.defaultCharacterName(), QStringLiteral("Anna"));
}

TEST_F(AdvancedPaste, OnceShownEveryColumnFitsTheTable)
{
    paste(QStringLiteral("Hello (off)"));
    sheet.show();
    // The columns get their widths during the layout that follows show(), so the events are
    // handled before anything is measured.
    drainEvents();
    const QHeaderView* header = sheet.previewTableView()->horizontalHeader();
    ASSERT_EQ(header->count(), 4); // character, English, French, comments
    EXPECT_EQ(header->sectionSize(1), header->sectionSize(2)) << "the languages share the width";
    EXPECT_GT(header->sectionSize(1), 100);
    EXPECT_LE(header->length(), sheet.previewTableView()->viewport()->width()) << "the comments stay in view";
    sheet.hide();
}

TEST_F(AdvancedPaste, PastesTheTextThePreviewShowedAndStoresChoicesOnlyOnConfirm)
{
    paste(QStringLiteral("Shown text"));
    sheet.setReplacingMode(true);
    // The clipboard changes after the preview was made; the sheet has to go on with the text it
    // read in paste().
    QGuiApplication::clipboard()->setText(QStringLiteral("Copied meanwhile"));
    sheet.cancelPaste();
    EXPECT_EQ(sheet.result(), 0);
    // The mode was switched on in the sheet, but cancelling leaves the stored value at the false
    // set by the fixture.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("replace_paste_mode")));

    sheet.confirmPaste();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_EQ(sheet.pastedText(), QStringLiteral("Shown text"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("replace_paste_mode")));
    // The fixture stored true. "Shown text" can't be split, so the value in effect was false, and
    // confirming stores that one.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("sentence_slice_enabled")));
}

} // namespace
} // namespace zn::test
