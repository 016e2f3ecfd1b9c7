#pragma once

#include "Platform/ZNError.h"

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QKeyEvent;

namespace zn {

class UserDefaults;

inline constexpr int kNNShortCutKeyInvalidError = 92384;

// One user-defined shortcut: a Qt key and its modifiers, as the main window matches key presses
// (Ctrl stands for Command, Alt for Option, Meta for Control). The keypad flag is part of the key:
// a keypad key is named "Pad 5" and has no menu key equivalent. Stored in the user defaults
// under "short_cut_<name>" as the portable text of the key sequence.
class NNShortCutKey {
public:
    // The modifiers a shortcut keeps; Caps Lock and group switches never count.
    static constexpr Qt::KeyboardModifiers kModifierMask =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier;

    NNShortCutKey() = default;
    static NNShortCutKey shortCutKeyWithKeyCode(int keyCode, Qt::KeyboardModifiers modifierFlags);
    // From a key event; a null event gives the empty shortcut.
    void updateWithEvent(const QKeyEvent* event);

    int keyCode() const { return m_keyCode; }
    Qt::KeyboardModifiers modifier() const { return m_modifier; }
    bool isEmpty() const { return m_keyCode == 0; }
    // The modifiers without the keypad flag, "Ctrl+Alt+" style; empty without any.
    const QString& modifierString() const { return m_modifierString; }
    // "Space", "F5", "Pad 5", arrows as symbols, a character key in upper case.
    const QString& keyString() const { return m_keyString; }
    QString shortCutName() const { return m_modifierString + m_keyString; }
    // What a menu item gets; empty for keypad keys and keys with no name.
    const QKeySequence& keyEquivalent() const { return m_keyEquivalent; }
    QString description() const;

    // The menu check over actions and their submenus, the associated item left out. On failure
    // lastError names the item that has the key.
    bool isValidWithMenu(const QList<QAction*>& actions, const QAction* associatedMenuItem);
    // The desktop offers no list of reserved hot keys: always valid.
    bool isValidWithSystemReservedShortCuts() { return true; }
    bool isValidWithAssociatedMenuItem(const QList<QAction*>& menuActions, const QAction* associatedMenuItem);
    const ZNError& lastError() const { return m_lastError; }

    // False only without a name.
    bool saveToUserDefaultWithName(const QString& name, UserDefaults& defaults) const;
    static QString userDefaultKeyWithName(const QString& name);
    // Nothing stored, or text that is not one key: the empty shortcut.
    static NNShortCutKey shortCutKeyFromUserDefaultsWithName(const QString& name, const UserDefaults& defaults);
    // The stored form: one key combination with every kept modifier.
    QString portableText() const;

    friend bool operator==(const NNShortCutKey& a, const NNShortCutKey& b)
    {
        return a.m_keyCode == b.m_keyCode && a.m_modifier == b.m_modifier;
    }

private:
    void update();

    int m_keyCode = 0;
    Qt::KeyboardModifiers m_modifier;
    QString m_modifierString;
    QString m_keyString;
    QKeySequence m_keyEquivalent;
    ZNError m_lastError;
};

} // namespace zn
