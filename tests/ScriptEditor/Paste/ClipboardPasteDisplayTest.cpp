/*
 * Checks pasting from a clipboard that another process owns. Each test hands bytes and a type to
 * the xclip writer together with a predicate that recognises their arrival, then reads them back
 * through the paste helper or a text view. A write that reports failure skips the test, so a
 * machine without xclip does not show a broken paste.
 */
#include "ScriptEditor/LineSplit/ZNScriptTextView.h"
#include "ScriptEditor/Paste/ZNStringPasteHelper.h"

#include "Models/LineTestSupport.h"
#include "Support/XclipWriter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace zn::test {
namespace {

// Text another program leaves on the X clipboard.
class ClipboardFromOtherPrograms : public ::testing::Test {
protected:
    bool writeWithXclip(const QByteArray& data, const char* type, const std::function<bool(const QMimeData*)>& arrived)
    {
        return xclip.write(data, type, arrived);
    }
    // As a member the writer outlives the helper call and lasts for the whole test body.
    XclipWriter xclip;
};

TEST_F(ClipboardFromOtherPrograms, ASpreadsheetsTabSeparatedRowsPreview)
{
    QProcess python;
    // The excel-tab dialect ends its rows with CRLF, so the two rows expected below also show that
    // CRLF adds no blank row.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import csv, sys\n"
                                                       "w = csv.writer(sys.stdout, dialect='excel-tab')\n"
                                                       "w.writerow(['Anna', 'Hello there.'])\n"
                                                       "w.writerow(['Bob', 'Caf\u00e9 au lait'])\n")});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QByteArray tsv = python.readAllStandardOutput();
    if (!writeWithXclip(tsv, "UTF8_STRING",
                        [](const QMimeData* d) { return d->text().contains(QStringLiteral("Anna")); }))
        GTEST_SKIP() << "xclip is not available";
    EXPECT_EQ(ZNStringPasteHelper().pastingLineDataFromPasteboard(),
              (ZNPasteRows{{"Anna", "Hello there."}, {"Bob", "Caf\u00e9 au lait"}}));
}

TEST_F(ClipboardFromOtherPrograms, RichTextPastesAsMarkupAndLeavesItOnTheClipboard)
{
    ScopedMarkdown markdown(true);
    // Bold comes once as an element and once as a style on a span; both must end up between double
    // asterisks.
    const QByteArray html = "<meta charset=\"utf-8\"><p>Say <b>now</b>, <i>softly</i> and <u>clearly</u> "
                            "<span style=\"font-weight:bold\">again</span></p>";
    if (!writeWithXclip(html, "text/html", [](const QMimeData* d) { return d->hasHtml(); }))
        GTEST_SKIP() << "xclip is not available";
    ZNScriptTextView view;
    // X refuses a clipboard owner whose last event is older than the other program's copy; a
    // user's paste key brings a fresh time, here the window's own first events do.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.paste();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Say **now**, *softly* and _clearly_ **again**"));
    // The clipboard now holds the converted markup too, so pasting again elsewhere gives the same
    // text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.toPlainText());

    // Plain text pastes unchanged.
    QGuiApplication::clipboard()->setText(QStringLiteral("plain *as* typed"));
    ZNScriptTextView plain;
    plain.paste();
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("plain *as* typed"));
}

} // namespace
} // namespace zn::test
