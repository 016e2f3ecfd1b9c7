/*
 * Exercises how pasted text becomes rows: lines are cut at newline characters and components at
 * TABs. Two readings are compared: canPasteString refuses a row with more than two components and
 * obeys the options set by prepareWithSentenceSplit until reset, while the static
 * pastingLineDataFromString keeps all components and ignores the options. Taking notes out of a
 * dialogue is tried with a small extractor defined here. Further input comes from the clipboard
 * and from python's csv writer.
 */
#include "ScriptEditor/Paste/ZNStringPasteHelper.h"

#include "ScriptEditor/Paste/ZNNoteExtracting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace zn {
namespace {

// Notes in round brackets, the brackets kept with the note.
class BracketNotes : public ZNNoteExtracting {
public:
    // Cuts each closed bracket pair out of the text and joins the pieces with one blank. From "(a)
    // x (b)" the text becomes " x " and the note "(a) (b)"; the blanks around a removed note stay.
    Result extractNotes(const QString& text) const override
    {
        Result result{text, std::nullopt};
        QStringList notes;
        // Each pass removes at least one opening bracket, so searching again from the front still
        // comes to an end.
        for (qsizetype open = result.text.indexOf(u'('); open >= 0; open = result.text.indexOf(u'(')) {
            const qsizetype close = result.text.indexOf(u')', open);
            // An opening bracket without a partner would be found again on the next search, so the
            // loop stops and leaves it in the text.
            if (close < 0)
                break;
            notes << result.text.mid(open, close - open + 1);
            result.text.remove(open, close - open + 1);
        }
        // Without a bracketed piece the note stays nullopt, which keeps "no note" apart from an
        // empty string.
        if (!notes.isEmpty())
            result.note = notes.join(u' ');
        return result;
    }
};

// The text is UTF-16 so that separators such as U+2028 and U+0085 can stand in the literals; why
// names the failing case in the trace.
struct StrictCase {
    const char* why;
    const char16_t* text;
    ZNPasteRows rows;
};

TEST(StringPasteHelper, StrictReadingMakesARowPerNonBlankLine)
{
    const StrictCase cases[] = {
        {"empty text: accepted, no rows", u"", {}},
        {"blanks only", u"  \t \n\r\n \u2028", {}},
        {"CRLF gives no row between", u"one\r\ntwo", {{"one"}, {"two"}}},
        {"every newline character cuts",
         u"a\u2028b\u2029c\u0085d\u000be\u000cf",
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}},
        {"name TAB dialogue, outer blanks trimmed, inner kept",
         u"  Anna \t  Hello  there  \n",
         {{"Anna", "Hello  there"}}},
        {"a leading TAB: empty character", u"\tJust words", {{"", "Just words"}}},
        {"a name and a TAB: empty dialogue", u"Bob\t", {{"Bob", ""}}},
    };
    ZNStringPasteHelper helper;
    for (const StrictCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Both outputs start with junk, so a reading that left them untouched would fail here.
        // Success has to overwrite the rows and clear the error, even for empty text.
        ZNPasteRows rows{{"poison"}};
        ZNError error(1, QStringLiteral("poison"));
        ASSERT_TRUE(helper.canPasteString(QString::fromUtf16(c.text), &rows, &error));
        EXPECT_EQ(rows, c.rows);
        EXPECT_TRUE(error.isNull());
        // With at most two components in a row the preview must agree with the strict reading.
        EXPECT_EQ(ZNStringPasteHelper::pastingLineDataFromString(QString::fromUtf16(c.text)), c.rows);
    }
}

TEST(StringPasteHelper, ThreeComponentsFailAtTheirLineCountingOnlyNonBlankLines)
{
    const QString text = QStringLiteral("Anna\tHi\n\n   \nBob\tYes\nCarl\t Too \tmany\nDora\ta\tb\tc\n");
    ZNStringPasteHelper helper;
    helper.prepareWithSentenceSplit(true, nullptr);
    ZNPasteRows rows{{"poison"}};
    ZNError error;
    EXPECT_FALSE(helper.canPasteString(text, &rows, &error));
    // The good rows of Anna and Bob are not handed out either: a failed reading leaves no partial
    // result.
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(error.domain, QStringLiteral("com.oltodigital.zarnel2"));
    EXPECT_EQ(error.code, 80000);
    // Only the first offending row, and the blank lines before it not counted.
    EXPECT_EQ(error.message, QStringLiteral("Too many components (3) in line 3. It should be up to 2 components "
                                            "(character and dialogue). The components are [ Carl, Too, many ]."));
    // The options stay until reset, failure or not.
    EXPECT_TRUE(helper.shouldSplitSentences());

    // The preview reads every row, however long.
    EXPECT_EQ(ZNStringPasteHelper::pastingLineDataFromString(text),
              (ZNPasteRows{{"Anna", "Hi"}, {"Bob", "Yes"}, {"Carl", "Too", "many"}, {"Dora", "a", "b", "c"}}));
    // A caller that wants neither rows nor error still gets the answer.
    EXPECT_FALSE(helper.canPasteString(text, nullptr, nullptr));
}

TEST(StringPasteHelper, SentenceSplitMakesARowPerSentenceAndDropsEmptyDialogues)
{
    const QString text = QStringLiteral("Anna\tHello there. How are you?\nJust one. And two.\nBob\t\n");
    ZNStringPasteHelper helper;
    ZNPasteRows rows;
    ZNError error;

    // Without the split a dialogue stays whole, however many sentences it has, and Bob keeps his
    // row with an empty dialogue.
    ASSERT_TRUE(helper.canPasteString(text, &rows, &error));
    EXPECT_EQ(rows, (ZNPasteRows{{"Anna", "Hello there. How are you?"}, {"Just one. And two."}, {"Bob", ""}}));

    helper.prepareWithSentenceSplit(true, nullptr);
    ASSERT_TRUE(helper.canPasteString(text, &rows, &error));
    // The sentences of a line repeat its character, and a line without one gives rows of a single
    // component. Bob has no sentence and drops out, so three lines become four rows.
    EXPECT_EQ(rows, (ZNPasteRows{{"Anna", "Hello there."}, {"Anna", "How are you?"}, {"Just one."}, {"And two."}}));
    // The preview never splits.
    EXPECT_EQ(ZNStringPasteHelper::pastingLineDataFromString(text).size(), 3);

    helper.reset();
    ASSERT_TRUE(helper.canPasteString(text, &rows, &error));
    EXPECT_EQ(rows.size(), 3);
}

TEST(StringPasteHelper, NotesComeOutOfTheDialogueOnlyWhileAnExtractorIsSet)
{
    ZNStringPasteHelper helper;
    const QString dialogue = QStringLiteral("  (laughs) Come here (points) now ");
    // With no extractor the dialogue comes back as it went in, outer blanks included.
    EXPECT_EQ(helper.dialogueFrom(dialogue).dialogue, dialogue);
    EXPECT_FALSE(helper.dialogueFrom(dialogue).note);

    helper.prepareWithSentenceSplit(false, std::make_shared<BracketNotes>());
    ZNStringPasteHelper::DialogueWithNote out = helper.dialogueFrom(dialogue);
    // Only the outer blanks are trimmed. Removing "(points)" leaves the blank on either side of
    // it, hence the two between "here" and "now".
    EXPECT_EQ(out.dialogue, QStringLiteral("Come here  now"));
    EXPECT_EQ(out.note, QStringLiteral("(laughs) (points)"));

    // A note alone leaves the mark of a line without text.
    out = helper.dialogueFrom(QStringLiteral(" (sighs) "));
    EXPECT_EQ(out.dialogue, QStringLiteral("*"));
    EXPECT_EQ(out.note, QStringLiteral("(sighs)"));

    helper.reset();
    out = helper.dialogueFrom(QStringLiteral(" (sighs) "));
    EXPECT_EQ(out.dialogue, QStringLiteral(" (sighs) "));
    EXPECT_FALSE(out.note);
}

TEST(StringPasteHelper, NonEmptyLinesStayUntrimmed)
{
    // The line with nothing between its two CRLF ends is dropped, while the blanks and TABs of the
    // others survive.
    EXPECT_EQ(ZNStringPasteHelper::nonEmptyLines(QStringLiteral(" a \r\n\r\n\tb\t")), (QStringList{" a ", "\tb\t"}));
    // Three TABs make four components. Empty ones are kept, since the position is what tells a
    // character from a dialogue.
    EXPECT_EQ(ZNStringPasteHelper::trimmedComponentsWithLine(u"\t x \t\t"), (QStringList{"", "x", "", ""}));
}

TEST(StringPasteHelper, PreviewReadsTheClipboardsPlainText)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("Anna\tHi\r\n\r\nBob\tYes\tno"));
    EXPECT_EQ(ZNStringPasteHelper().pastingLineDataFromPasteboard(),
              (ZNPasteRows{{"Anna", "Hi"}, {"Bob", "Yes", "no"}}));
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(ZNStringPasteHelper().pastingLineDataFromPasteboard().isEmpty());
}

// A spreadsheet's tab-separated export as python3's csv module writes it (CRLF line ends).
TEST(StringPasteHelper, ReadsTabSeparatedTextFromASpreadsheetWriter)
{
    QProcess python;
    // The row written from an empty list is a bare line end and must vanish. The empty first field
    // must stay, because it puts "Nobody speaks" in the dialogue column.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import csv, sys\n"
                                                       "w = csv.writer(sys.stdout, dialect='excel-tab')\n"
                                                       "w.writerow(['Anna', ' Hello, there. '])\n"
                                                       "w.writerow([])\n"
                                                       "w.writerow(['', 'Nobody speaks'])\n"
                                                       "w.writerow(['Bob', 'Fine', 'extra'])\n")});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QString text = QString::fromUtf8(python.readAllStandardOutput());
    // Guards the premise: with plain LF ends from the child process the CRLF case would go
    // untested.
    ASSERT_TRUE(text.contains(QStringLiteral("\r\n")));

    EXPECT_EQ(ZNStringPasteHelper::pastingLineDataFromString(text),
              (ZNPasteRows{{"Anna", "Hello, there."}, {"", "Nobody speaks"}, {"Bob", "Fine", "extra"}}));
    ZNError error;
    EXPECT_FALSE(ZNStringPasteHelper().canPasteString(text, nullptr, &error));
    EXPECT_TRUE(error.message.startsWith(QStringLiteral("Too many components (3) in line 3.")));
}

} // namespace
} // namespace zn
