/*
 * Checks shortcut keys from the key press to the stored text. A record view turns key events into
 * a shortcut key and reports it later by signal; the key knows its display name and menu
 * equivalent, can be tested against the items of a menu bar, and is saved to and read from the
 * defaults as key sequence text. The editor joins these steps: it takes a recorded key, then
 * either stores and announces it or refuses it with a reason. The tests cover each step alone and
 * then the editor as a whole.
 */
#include "Platform/UserDefaults.h"
#include "PreferencesWindow/CustomShortCuts/NNKeyPressRecordView.h"
#include "PreferencesWindow/CustomShortCuts/NNShortCutKey.h"
#include "PreferencesWindow/CustomShortCuts/NNShortCutKeyViewController.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// One key press with the display name and the menu shortcut it must produce; the label only
// identifies the row in a failure.
struct KeyCase {
    const char* label;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString name;
    QKeySequence equivalent;
};

// Keys pressed as the record view receives them: their names and what a menu item gets.
TEST(ShortCutKey, NamesAndKeyEquivalentsOfRecordedKeys)
{
    // Name and equivalent can differ. Keypad keys get a "Pad " prefix and an empty sequence, so
    // keypad 5 is "Pad 5" with nothing for a menu, while Shift+Left is shown with an arrow sign
    // but still has an ordinary sequence.
    const KeyCase cases[] = {
        {"Ctrl+Alt+]", Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("Ctrl+Alt+]"),
         QKeySequence(QStringLiteral("Ctrl+Alt+]"))},
        {"Space", Qt::Key_Space, Qt::NoModifier, QStringLiteral("Space"), QKeySequence(Qt::Key_Space)},
        {"F5", Qt::Key_F5, Qt::NoModifier, QStringLiteral("F5"), QKeySequence(Qt::Key_F5)},
        {"keypad 5", Qt::Key_5, Qt::KeypadModifier, QStringLiteral("Pad 5"), QKeySequence()},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("Pad \u2305"), QKeySequence()},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, QStringLiteral("Shift+\u2190"),
         QKeySequence(QStringLiteral("Shift+Left"))},
        {"a letter in upper case", Qt::Key_K, Qt::ControlModifier, QStringLiteral("Ctrl+K"),
         QKeySequence(QStringLiteral("Ctrl+K"))},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh view for each row, so no key carries over from the one before.
        NNKeyPressRecordView view;
        QTest::keyPress(&view, c.key, c.modifiers);
        const NNShortCutKey& key = view.shortCutKey();
        EXPECT_EQ(key.shortCutName(), c.name);
        EXPECT_EQ(key.keyEquivalent(), c.equivalent);
    }
}

TEST(ShortCutKey, CapsLockAndGroupSwitchAreNotPartOfTheShortcut)
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier | Qt::GroupSwitchModifier);
    NNShortCutKey key;
    key.updateWithEvent(&event);
    // Ctrl and the group switch with P must equal plain Ctrl+P, or the same key would compare
    // differently depending on the keyboard state.
    EXPECT_EQ(key, NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_P, Qt::ControlModifier));
    // A null event empties the key; it does not leave the earlier Ctrl+P in place.
    key.updateWithEvent(nullptr);
    EXPECT_TRUE(key.isEmpty());
    EXPECT_TRUE(key.shortCutName().isEmpty());
}

TEST(ShortCutKey, AKeyOfAnotherMenuItemIsRefusedWithThatItemsTitle)
{
    QMenuBar bar;
    QMenu* playback = bar.addMenu(QStringLiteral("&Playback"));
    QAction* play = playback->addAction(QStringLiteral("&Play/Stop"));
    play->setShortcut(QKeySequence(QStringLiteral("Ctrl+Return")));
    QAction* record = playback->addAction(QStringLiteral("Record"));
    record->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));

    NNShortCutKey taken = NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_R, Qt::ControlModifier);
    // The bar's own actions hold only the Playback entry, so finding Record means searching the
    // submenu too.
    EXPECT_FALSE(taken.isValidWithAssociatedMenuItem(bar.actions(), play));
    EXPECT_EQ(taken.lastError().code, kNNShortCutKeyInvalidError);
    EXPECT_EQ(taken.lastError().message, QStringLiteral("Ctrl+R is already taken by the menu item 'Record'"));

    // The item's own key, and a key nobody has, are fine; a refused key's error goes on success.
    NNShortCutKey own = NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_Return, Qt::ControlModifier);
    // The item being edited is left out of the search, otherwise confirming its current
    // Ctrl+Return would be refused.
    EXPECT_TRUE(own.isValidWithAssociatedMenuItem(bar.actions(), play));
    // One more modifier makes a different key: Ctrl+Shift+R does not clash with Record's Ctrl+R.
    taken = NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(taken.isValidWithAssociatedMenuItem(bar.actions(), play));
    EXPECT_TRUE(taken.lastError().isNull());
    // A keypad key has no menu key, so no item can clash with it.
    NNShortCutKey pad = NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_5, Qt::KeypadModifier);
    EXPECT_TRUE(pad.isValidWithAssociatedMenuItem(bar.actions(), play));
}

TEST(ShortCutKey, StoredAsKeySequenceTextAndReadBack)
{
    ScopedHome home;
    UserDefaults defaults(home.path() + QStringLiteral("/defaults.ini"));
    const NNShortCutKey key =
        NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    // An empty name gives no entry to write to, so saving reports false.
    EXPECT_FALSE(key.saveToUserDefaultWithName(QString(), defaults));
    ASSERT_TRUE(key.saveToUserDefaultWithName(QStringLiteral("zn_sc_tl_zoom_in"), defaults));
    // The entry name is the given name with "short_cut_" in front.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("short_cut_zn_sc_tl_zoom_in")), QStringLiteral("Ctrl+Alt+]"));
    EXPECT_EQ(NNShortCutKey::shortCutKeyFromUserDefaultsWithName(QStringLiteral("zn_sc_tl_zoom_in"), defaults), key);

    // A shortcut is a single key press, so a sequence of two, like text that names no key, reads
    // back as an empty key rather than as its first part.
    for (const char* stored : {"", "Ctrl+A, Ctrl+B", "not a key at all"}) {
        SCOPED_TRACE(stored);
        defaults.setString(QStringLiteral("short_cut_zn_sc_play"), QLatin1String(stored));
        EXPECT_TRUE(
            NNShortCutKey::shortCutKeyFromUserDefaultsWithName(QStringLiteral("zn_sc_play"), defaults).isEmpty());
    }
}

// Releasing the key, releasing the modifiers and losing the focus can each end a recording.
// Together they must still give one report, or the receiver would handle the same key several
// times.
TEST(KeyPressRecordView, OneReportPerKeyPressHoweverItEnds)
{
    QWidget window;
    // The window is the parent and deletes the view.
    auto* view = new NNKeyPressRecordView(&window);
    window.show();
    view->setFocus();
    QSignalSpy reports(view, &NNKeyPressRecordView::didRecord);

    // Modifiers down, the key, the key up, the modifiers up, then the focus goes.
    QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(view, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    // The only press here that is not a modifier; with Ctrl and Alt held it makes the recorded
    // Ctrl+Alt+F5.
    QTest::keyPress(view, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyRelease(view, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyRelease(view, Qt::Key_Alt, Qt::ControlModifier);
    QTest::keyRelease(view, Qt::Key_Control, Qt::NoModifier);
    view->clearFocus();
    EXPECT_EQ(reports.count(), 0); // reported on the next turn
    drainEvents();
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0).at(0).value<NNShortCutKey>().shortCutName(), QStringLiteral("Ctrl+Alt+F5"));

    // Escape alone leaves the recorded key and the field.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape);
    drainEvents();
    // Still the one report from before, so Escape neither records itself nor repeats the old key.
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(view->shortCutKey().shortCutName(), QStringLiteral("Ctrl+Alt+F5"));

    // Modifiers alone record nothing.
    QTest::keyPress(view, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyRelease(view, Qt::Key_Shift, Qt::NoModifier);
    drainEvents();
    EXPECT_EQ(reports.count(), 1);
}

// An editor for the Play/Stop item in a menu bar that also holds Record, whose Ctrl+R serves as
// the key already taken. The default key equals the shortcut Play/Stop starts with, and the
// defaults begin without a stored one.
class ShortCutEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        QMenu* playback = bar.addMenu(QStringLiteral("Playback"));
        play = playback->addAction(QStringLiteral("Play/Stop"));
        play->setShortcut(QKeySequence(QStringLiteral("Ctrl+Return")));
        record = playback->addAction(QStringLiteral("Record"));
        record->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
        editor.setDefaultShortCutKey(NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_Return, Qt::ControlModifier));
        editor.setAssociatedMenuItem(play);
        // The menu bar is asked at the time of the call, so the editor sees its current items.
        editor.setMenuActions([this] { return bar.actions(); });
        editor.setShortCutUserDefaultName(QStringLiteral("zn_sc_play"));
    }

    ScopedHome home;
    UserDefaults defaults{home.path() + QStringLiteral("/defaults.ini")};
    ScriptedAlertService* alerts = nullptr;
    // Declared before the editor, whose callback reads it, so it is destroyed after the editor.
    QMenuBar bar;
    QAction* play = nullptr;
    QAction* record = nullptr;
    NNShortCutKeyViewController editor{defaults};
};

TEST_F(ShortCutEditor, ShowsTheDefaultUntilAKeyIsStored)
{
    EXPECT_EQ(editor.keyPressRecordView()->shortCutKey().shortCutName(), QStringLiteral("Ctrl+\u21A9"));
    // Showing the default must not store it, or a default could no longer be told from a user's
    // choice.
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("short_cut_zn_sc_play")));
}

TEST_F(ShortCutEditor, AnAcceptedKeyIsAnnouncedAndStoredARefusedOneIsNot)
{
    QSignalSpy changed(&editor, &NNShortCutKeyViewController::didChangeShortCut);
    QSignalSpy refused(&editor, &NNShortCutKeyViewController::didTryToChangeToInvalidShortCut);

    // The recorded key is handed over directly, without a key event or the record view's delayed
    // report, so the signal can be checked at once.
    editor.keyPressRecordViewDidRecord(NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_F5, Qt::NoModifier));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("short_cut_zn_sc_play")), QStringLiteral("F5"));

    editor.keyPressRecordViewDidRecord(NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_R, Qt::ControlModifier));
    ASSERT_EQ(refused.count(), 1);
    // The third argument of the refusal signal carries the text that explains the clash.
    EXPECT_EQ(refused.at(0).at(2).toString(), QStringLiteral("Ctrl+R is already taken by the menu item 'Record'"));
    // The F5 accepted before remains stored after the refusal.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("short_cut_zn_sc_play")), QStringLiteral("F5"));
}

} // namespace
} // namespace zn::test
