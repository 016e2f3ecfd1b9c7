/*
 * Follows note extraction in the paste sheet, from the bare extractor to the enclosure editor
 * opened from the sheet. The sheet gets its extractor from the host's provider, which reads the
 * enclosures stored in the defaults. Hiding the editor sends its choice back to the sheet, which
 * rebuilds its rows, and stores it for later. Defaults, clipboard and host therefore have to be
 * ready before the sheet is prepared.
 */
#include "GenericImport/UI/ZNNoteStringDetectorPasteNotes.h"

#include "GenericImport/UI/ZNNoteStringDetectorConfigViewController.h"
#include "Models/LineTestSupport.h"
#include "ScriptEditor/Paste/ZNAdvancedPasteWindowController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

namespace L = ZNNoteStringDetectorItemList;

TEST(PasteNoteExtractor, TakesTheGroupsNotesOutOfTheDialogue)
{
    // The note is optional: no value means nothing was taken out, in which case the text is
    // expected back unchanged.
    struct Case {
        const char* text;
        const char* left;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {"Hello (off) world", "Hello world", QStringLiteral("(off)")},
        {"(sighs) Go [whispers] now", "Go now", QStringLiteral("(sighs) [whispers]")},
        {"(laughs)", "", QStringLiteral("(laughs)")},
        {"No <note> here", "No <note> here", std::nullopt}, // "<>" is not in the group
        {"Open (never closed", "Open (never closed", std::nullopt},
    };
    // Both pairs are tried on the same text, and notes from different pairs are joined in text
    // order with a space, as in "(sighs) [whispers]".
    const ZNNoteStringDetectorGroupExtractor extractor(
        ZNNoteStringDetectorGroup({ZNNoteStringDetector(QStringLiteral("("), QStringLiteral(")")),
                                   ZNNoteStringDetector(QStringLiteral("["), QStringLiteral("]"))}));
    EXPECT_EQ(extractor.description(), QStringLiteral("(), []"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = extractor.extractNotes(QString::fromUtf8(c.text));
        EXPECT_EQ(result.text, QString::fromUtf8(c.left));
        EXPECT_EQ(result.note, c.note);
    }
}

// Smallest host the sheet can work with. It owns neither pointer, so the scene and the provider
// have to outlive its use; a null provider means there is no extraction.
class SceneHost : public ZNAdvancedPasteHost {
public:
    ZNScene* currentScene() const override { return scene; }
    double currentTime() const override { return 0; }
    ZNNoteExtractorProvider* noteExtractorProvider() const override { return provider; }

    ZNScene* scene = nullptr;
    ZNNoteExtractorProvider* provider = nullptr;
};

// The paste sheet on the enclosures kept in the user's defaults, and their editor opened from it.
class PasteSheetNotes : public ::testing::Test {
protected:
    void SetUp() override
    {
        blankSeparatedLanguage(f, QStringLiteral("en"), true);
        host.scene = f.scene(0.0);
        host.provider = &provider;
        // Only the square brackets are in use.
        auto items = L::defaultItems();
        // Items are switched rather than removed, so the editor still lists the round pair for a
        // test to turn on.
        for (auto& item : items)
            item.use = item.open == QStringLiteral("[");
        ASSERT_TRUE(L::saveItems(items, defaults));
        QGuiApplication::clipboard()->setText(QStringLiteral("Ann\tGo (now) [shouting]\n[door slams]"));
        // Comes last, since the rows are built from the clipboard and the enclosures set up above.
        sheet.prepareWithScriptEditController(&host);
    }
    // The selected language's cell and the note cell of each pasted row.
    QStringList pasted() const
    {
        QStringList out;
        for (const auto& row : sheet.lines())
            out << row.items[1].string + u'|' + row.items.back().string;
        return out;
    }

    // Members are initialised in this order, so the settings hold before the sheet is built. The
    // sheet comes last and is destroyed first, while the host, provider and defaults it was
    // prepared with still exist.
    ScopedMarkdown markdownOff{false};
    ScopedUserDefault extracting{QStringLiteral("extract_note_enabled"), true};
    ScopedUserDefault splitting{QStringLiteral("sentence_slice_enabled"), false};
    ScopedUserDefault replaceMode{QStringLiteral("replace_paste_mode"), false};
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ZNNoteStringDetectorPasteNotes provider{defaults};
    ProjectFixture f;
    SceneHost host;
    ZNAdvancedPasteWindowController sheet;
};

TEST_F(PasteSheetNotes, PreviewUsesTheStoredEnclosures)
{
    EXPECT_EQ(sheet.extractNoteOptions(), QStringLiteral("[]"));
    // Round brackets are not in use, so "(now)" stays in the dialogue. The second row consists of
    // a note alone, and its dialogue cell shows "*" instead of being empty.
    EXPECT_EQ(pasted(), (QStringList{"Go (now)|[shouting]", "*|[door slams]"}));
    EXPECT_TRUE(sheet.enclosureEditorButton()->isEnabled());

    sheet.setShouldExtractOnScreenNotes(false);
    EXPECT_EQ(pasted(), (QStringList{"Go (now) [shouting]|", "[door slams]|"}));
}

TEST_F(PasteSheetNotes, EditorPreviewsThePastedRowsAndItsChoiceRebuildsThePreview)
{
    sheet.show();
    sheet.enclosureEditorButton()->click();
    ZNNoteStringDetectorConfigViewController* editor = provider.editor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    // The preview gets the pasted text as it was, tabs and notes included, not the rows already
    // stripped. It is read here without waiting for a refresh.
    EXPECT_EQ(editor->previewDocument()->toPlainText(), QStringLiteral("Ann\tGo (now) [shouting]\n[door slams]"));

    // The user turns the round brackets on too and the editor closes (a click outside does the same).
    auto& model = editor->model();
    // Looks the row up by its opening sign, so the test doesn't depend on the factory order.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.items()[std::size_t(row)].open == QStringLiteral("("))
            model.setData(model.index(row, ZNNoteStringDetectorItemModel::UseColumn), Qt::Checked, Qt::CheckStateRole);
    }
    // Hiding is enough to commit the edits. The checks that follow read the sheet and the defaults
    // right after it, without running the event loop.
    editor->hide();
    EXPECT_EQ(sheet.extractNoteOptions(), QStringLiteral("(), []"));
    EXPECT_EQ(pasted(), (QStringList{"Go|(now) [shouting]", "*|[door slams]"}));
    // Kept for the next paste and for the tabular import.
    EXPECT_EQ(L::lastUsedNoteStringDetectors(defaults).description(), QStringLiteral("(), []"));

    // Opened again from another sheet, the editor follows that sheet's window.
    ZNAdvancedPasteWindowController other;
    other.prepareWithScriptEditController(&host);
    other.show();
    other.enclosureEditorButton()->click();
    ASSERT_TRUE(provider.editor());
    EXPECT_EQ(provider.editor()->parentWidget(), &other);
    // Hidden while its parent still exists, as the local sheet goes out of scope at the end of the
    // test.
    provider.editor()->hide();
}

TEST_F(PasteSheetNotes, NoProviderNoEditorAndNoNotes)
{
    host.provider = nullptr;
    // A new sheet is needed because the fixture's own was prepared while the host still had a
    // provider.
    ZNAdvancedPasteWindowController bare;
    bare.prepareWithScriptEditController(&host);
    EXPECT_FALSE(bare.enclosureEditorButton()->isEnabled());
    EXPECT_EQ(bare.extractNoteOptions(), QString());
    // Extraction asked for but nothing to extract with: the dialogue stays whole.
    ASSERT_EQ(bare.lines().size(), 2u);
    EXPECT_EQ(bare.lines()[0].items[1].string, QStringLiteral("Go (now) [shouting]"));
}

} // namespace
} // namespace zn::test
