/*
 * Exercises two import dialogs through their widgets and models, without a user. The enclosure
 * editor is driven by model edits and simulated drops; closing it has to hand the resulting group
 * to its target and store it in the defaults. Its preview refreshes later, so that test runs the
 * event loop before reading formats. The merge dialog combines what is offered with what is
 * checked, and the tests set both sides to see which one wins.
 */
#include "GenericImport/UI/ZNMergeImportOptionWindowController.h"
#include "GenericImport/UI/ZNNoteStringDetectorConfigViewController.h"

#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QCheckBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace zn {
namespace {

namespace L = ZNNoteStringDetectorItemList;

class NoteEnclosureEditorTest : public ::testing::Test {
protected:
    // Declaration order matters: the path comes from dir, and the editor is built on defaults, so
    // each has to exist before the next.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ZNNoteStringDetectorConfigViewController editor{defaults};

    // Moves rows the way a drag does, through mimeData() and dropMimeData(). The target row counts
    // in the list before the move. It also checks that a drop onto an item, rather than between
    // two, is refused. A failed ASSERT here leaves only this helper, not the calling test.
    void drop(const std::vector<int>& rows, int at)
    {
        QModelIndexList indexes;
        for (int r : rows)
            indexes << editor.model().index(r, 0);
        std::unique_ptr<QMimeData> data(editor.model().mimeData(indexes));
        ASSERT_TRUE(data);
        EXPECT_FALSE(editor.model().canDropMimeData(data.get(), Qt::MoveAction, -1, -1, editor.model().index(0, 0)));
        editor.model().dropMimeData(data.get(), Qt::MoveAction, at, 0, QModelIndex());
    }
    QStringList opens() const
    {
        QStringList list;
        for (const auto& i : const_cast<NoteEnclosureEditorTest*>(this)->editor.model().items())
            list << i.open;
        return list;
    }
};

TEST_F(NoteEnclosureEditorTest, EditsReorderResetAndClose)
{
    const auto factory = L::defaultItems();
    ASSERT_EQ(editor.model().rowCount(), int(factory.size()));

    editor.addDetectorItem();
    EXPECT_EQ(editor.model().items().back().order, factory.back().order + 1);
    const int added = editor.model().rowCount() - 1;
    editor.model().setData(editor.model().index(added, ZNNoteStringDetectorItemModel::OpenColumn), QStringLiteral("*"),
                           Qt::EditRole);
    editor.model().setData(editor.model().index(added, ZNNoteStringDetectorItemModel::CloseColumn), QStringLiteral("*"),
                           Qt::EditRole);

    // The new pair moves between the first two.
    drop({added}, 1);
    EXPECT_EQ(opens().mid(0, 3), (QStringList{"(", "*", "["}));
    // The moved item gets the mean of its neighbours' orders, so those two keep theirs.
    EXPECT_DOUBLE_EQ(editor.model().items()[1].order, (factory[0].order + factory[1].order) / 2);

    std::optional<ZNNoteStringDetectorGroup> given;
    editor.setTarget([&](const ZNNoteStringDetectorGroup& group) { given = group; });
    // Closing is what delivers the group, so the target has to be set before it.
    editor.close();
    ASSERT_TRUE(given);
    EXPECT_EQ(given->description(), QStringLiteral("(), **, []"));
    EXPECT_EQ(L::lastUsedNoteStringDetectors(defaults).description(), QStringLiteral("(), **, []"));

    editor.resetItemListToDefault();
    EXPECT_EQ(editor.model().rowCount(), int(factory.size()));
    editor.removeDetectorItem(0);
    EXPECT_EQ(editor.model().rowCount(), int(factory.size()) - 1);
}

TEST_F(NoteEnclosureEditorTest, PreviewMarksTheNotesOnceTheEditsPause)
{
    editor.setPreviewString(QStringLiteral("Hello (off) world\nSecond [line]"));
    EXPECT_TRUE(editor.refreshIsPending());
    // The refresh is deferred; reading the document before it has run could show unmarked text.
    ASSERT_TRUE(test::runUntil([&] { return !editor.refreshIsPending(); }, 30000));
    QTextDocument* document = editor.previewDocument();
    EXPECT_EQ(document->toPlainText(), QStringLiteral("Hello (off) world\nSecond [line]"));
    QTextCursor cursor(document);
    // charFormat() describes the character before the cursor, so 8 reads the "o" at index 7, and 3
    // below reads the "l" at index 2.
    cursor.setPosition(8); // inside "(off)"
    EXPECT_EQ(cursor.charFormat().background().color(), QColor(Qt::blue));
    cursor.setPosition(3);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::lightGray));

    editor.show();
    test::drainEvents();
    const QImage grab = editor.grab().toImage();
    EXPECT_FALSE(grab.isNull());
    if (qEnvironmentVariableIsSet("ZN_GRAB_DIR"))
        grab.save(qEnvironmentVariable("ZN_GRAB_DIR") + QStringLiteral("/note-enclosures.png"));
    editor.close();
}

TEST(MergeImportOptionsTest, OnlyOfferedChoicesCount)
{
    ZNMergeImportOptionWindowController dialog;
    dialog.setOffers(true, false, true, false);
    // setChecked() also works on disabled boxes, so every box is checked here and only the offers
    // can make an answer false.
    for (auto* check : dialog.findChildren<QCheckBox*>())
        check->setChecked(true);
    EXPECT_TRUE(dialog.shouldAddLines());
    EXPECT_FALSE(dialog.shouldAddScenes());
    EXPECT_TRUE(dialog.shouldDeleteLines());
    EXPECT_FALSE(dialog.shouldDeleteScenes());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("deleteScenes"))->isEnabled());

    dialog.show();
    test::drainEvents();
    if (qEnvironmentVariableIsSet("ZN_GRAB_DIR"))
        dialog.grab().toImage().save(qEnvironmentVariable("ZN_GRAB_DIR") + QStringLiteral("/merge-options.png"));
    dialog.findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    EXPECT_EQ(dialog.result(), 1);
    // Shown a second time so that cancel has to replace the 1 left by confirm.
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    EXPECT_EQ(dialog.result(), 0);
    // The next merge starts from these choices; a later merge with nothing to delete ignores them.
    dialog.setOffers(true, true, false, false);
    EXPECT_FALSE(dialog.shouldDeleteLines());
}

} // namespace
} // namespace zn
