/*
 * Turns a Qt key code and its modifiers into display text and a menu key sequence, checks them
 * against menus, and stores them as text. The key code and masked modifiers are the real state:
 * update() derives the strings and the sequence from them and must run after either changes.
 * Equality looks at those two alone. A failed check leaves its reason in m_lastError.
 */
#include "PreferencesWindow/CustomShortCuts/NNShortCutKey.h"

#include "Platform/UserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

namespace zn {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("NNShortCutKey", text);
}

struct KeyName {
    int key;
    const char16_t* name;
};

// Keys whose name is a symbol rather than the character they type.
constexpr KeyName kSymbolKeys[] = {
    {Qt::Key_Return, u"\u21A9"},   {Qt::Key_Tab, u"\u21E5"},    {Qt::Key_Backspace, u"\u232B"},
    {Qt::Key_Escape, u"\u238B"},   {Qt::Key_Help, u"?"},        {Qt::Key_Home, u"\u2196"},
    {Qt::Key_PageUp, u"\u21DE"},   {Qt::Key_Delete, u"\u2326"}, {Qt::Key_End, u"\u2198"},
    {Qt::Key_PageDown, u"\u21DF"}, {Qt::Key_Left, u"\u2190"},   {Qt::Key_Right, u"\u2192"},
    {Qt::Key_Down, u"\u2193"},     {Qt::Key_Up, u"\u2191"},
};

// The keypad keys that are not digits.
constexpr KeyName kKeypadKeys[] = {
    {Qt::Key_Period, u"."}, {Qt::Key_Asterisk, u"*"}, {Qt::Key_Plus, u"+"},       {Qt::Key_Slash, u"/"},
    {Qt::Key_Minus, u"-"},  {Qt::Key_Equal, u"="},    {Qt::Key_Clear, u"\u2327"}, {Qt::Key_Enter, u"\u2305"},
};

// Gives the display name, or an empty string for a key that cannot be a shortcut. The order
// matters: keypad names come first, and a keypad key that is neither a digit nor in the table,
// such as an arrow, falls through to the ordinary names without the "Pad " prefix.
QString keyName(int key, bool keypad)
{
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return QStringLiteral("Pad %1").arg(key - Qt::Key_0);
        for (const KeyName& k : kKeypadKeys) {
            if (k.key == key)
                return QStringLiteral("Pad ") + QString::fromUtf16(k.name);
        }
    }
    if (key == Qt::Key_Space)
        return QStringLiteral("Space");
    // Qt numbers the function keys in sequence, so F5 is four past F1 and the added 1 gives 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    for (const KeyName& k : kSymbolKeys) {
        if (k.key == key)
            return QString::fromUtf16(k.name);
    }
    if (key == Qt::Key_Enter)
        return QString::fromUtf16(u"\u2305");
    // Modifier keys alone and keys Qt cannot name give no shortcut.
    if (key == 0 || key == Qt::Key_unknown || (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock))
        return QString();
    // Upper case also applies to longer names, so Ins becomes INS.
    return QKeySequence(key).toString(QKeySequence::NativeText).toUpper();
}

// Searches the menus depth first and stops at the first action that has the key. The owner is
// written only when the result is true.
bool takenBy(const QList<QAction*>& actions, const QAction* associated, const QKeySequence& key, const QAction** owner)
{
    for (const QAction* action : actions) {
        if (!action)
            continue;
        if (QMenu* submenu = action->menu()) {
            if (takenBy(submenu->actions(), associated, key, owner))
                return true;
            // An action that opens a submenu stands for its contents; its own shortcut is not
            // compared.
            continue;
        }
        // The item being edited may keep the key it already has.
        if (action == associated || action->shortcut().isEmpty())
            continue;
        if (action->shortcut() == key) {
            *owner = action;
            return true;
        }
    }
    return false;
}

} // namespace

NNShortCutKey NNShortCutKey::shortCutKeyWithKeyCode(int keyCode, Qt::KeyboardModifiers modifierFlags)
{
    NNShortCutKey key;
    key.m_keyCode = keyCode;
    // Masked so that flags outside the kept set cannot make two equal shortcuts differ.
    key.m_modifier = modifierFlags & kModifierMask;
    key.update();
    return key;
}

void NNShortCutKey::updateWithEvent(const QKeyEvent* event)
{
    m_keyCode = event ? event->key() : 0;
    m_modifier = event ? event->modifiers() & kModifierMask : Qt::KeyboardModifiers();
    update();
}

void NNShortCutKey::update()
{
    // The keypad flag is taken out because Qt would write it as "Num+" in the text.
    const Qt::KeyboardModifiers modifiers = m_modifier & ~Qt::KeypadModifier;
    // Qt writes modifiers in front of a key, so the letter A is added and then cut off:
    // "Ctrl+Alt+A" leaves "Ctrl+Alt+". The helper key must have a name of one character.
    m_modifierString =
        modifiers ? QKeySequence(QKeyCombination(modifiers, Qt::Key_A)).toString(QKeySequence::NativeText).chopped(1)
                  : QString();
    const bool keypad = m_modifier.testFlag(Qt::KeypadModifier);
    m_keyString = m_keyCode ? keyName(m_keyCode, keypad) : QString();
    // Keypad keys are told apart by the prefix that keyName puts on, so the two literals must
    // change together.
    const bool hasEquivalent = !m_keyString.isEmpty() && !m_keyString.startsWith(QLatin1String("Pad "));
    m_keyEquivalent = hasEquivalent ? QKeySequence(QKeyCombination(modifiers, Qt::Key(m_keyCode))) : QKeySequence();
}

QString NNShortCutKey::description() const
{
    // Where Ctrl is written as text, Ctrl+K reads "Ctrl+K (KeyCode = 75, ModifierFlags =
    // 0x4000000)".
    return QStringLiteral("%1 (KeyCode = %2, ModifierFlags = 0x%3)")
        .arg(shortCutName())
        .arg(m_keyCode)
        .arg(quint32(m_modifier.toInt()), 0, 16);
}

bool NNShortCutKey::isValidWithMenu(const QList<QAction*>& actions, const QAction* associatedMenuItem)
{
    if (m_keyEquivalent.isEmpty())
        return true; // nothing a menu item could share
    const QAction* owner = nullptr;
    if (!takenBy(actions, associatedMenuItem, m_keyEquivalent, &owner))
        return true;
    // An error that is already set is kept, so the first reason found is the one reported.
    if (m_lastError.isNull()) {
        // The ampersand marks the mnemonic in a menu text: "&Save" is shown as "Save".
        const QString title = QString(owner->text()).remove(u'&');
        m_lastError = ZNError(kNNShortCutKeyInvalidError,
                              tr("%1 is already taken by the menu item '%2'").arg(shortCutName(), title));
    }
    return false;
}

// Clears the old error, then tests from the key itself outwards; the first failure ends the check.
// A key with no name, such as a modifier pressed alone, fails before any menu is searched.
bool NNShortCutKey::isValidWithAssociatedMenuItem(const QList<QAction*>& menuActions, const QAction* associatedMenuItem)
{
    m_lastError = ZNError();
    if (m_keyString.isEmpty()) {
        m_lastError = ZNError(kNNShortCutKeyInvalidError, tr("This key cannot be a shortcut."));
        return false;
    }
    return isValidWithSystemReservedShortCuts() && isValidWithMenu(menuActions, associatedMenuItem);
}

QString NNShortCutKey::userDefaultKeyWithName(const QString& name)
{
    // Saving and loading both build their key here; a different prefix would leave shortcuts
    // already stored unread.
    return QStringLiteral("short_cut_%1").arg(name);
}

QString NNShortCutKey::portableText() const
{
    if (isEmpty())
        return QString();
    // Uses the full modifiers, keypad flag included, so keypad 5 is stored as "Num+5" and stays
    // distinct from the 5 in the digit row.
    return QKeySequence(QKeyCombination(m_modifier, Qt::Key(m_keyCode))).toString(QKeySequence::PortableText);
}

bool NNShortCutKey::saveToUserDefaultWithName(const QString& name, UserDefaults& defaults) const
{
    if (name.isEmpty())
        return false;
    // An empty shortcut is written too, as empty text, and replaces whatever was stored under the
    // name.
    defaults.setString(userDefaultKeyWithName(name), portableText());
    return true;
}

NNShortCutKey NNShortCutKey::shortCutKeyFromUserDefaultsWithName(const QString& name, const UserDefaults& defaults)
{
    if (name.isEmpty())
        return {};
    const QString text = defaults.stringForKey(userDefaultKeyWithName(name));
    // A Qt sequence can hold several strokes: "Ctrl+K, Ctrl+C" counts as two and is refused.
    // Letter case is ignored, so "ctrl+k" is accepted.
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Text that is not exactly one key of ours reads back differently.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown ||
        sequence.toString(QKeySequence::PortableText).compare(text, Qt::CaseInsensitive) != 0)
        return {};
    const QKeyCombination combination = sequence[0];
    // Built through the factory so that the modifiers are masked and the display strings are
    // derived.
    return shortCutKeyWithKeyCode(combination.key(), combination.keyboardModifiers());
}

} // namespace zn
