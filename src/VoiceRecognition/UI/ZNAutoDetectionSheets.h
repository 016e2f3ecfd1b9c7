#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace zn {

// Asks for the lines of a script row: its text to edit or split, or new lines to add. The owner
// sets the callbacks and closes the sheet from them.
class ZNAutoDetectionScriptSplitWindowController final : public QDialog {
    Q_OBJECT
public:
    explicit ZNAutoDetectionScriptSplitWindowController(const QString& scriptText, QWidget* parent = nullptr);

    std::function<void(const QStringList& scripts)> completion;
    std::function<void()> cancel;

    // The edited text split at every line break; empty pieces stay.
    QStringList scripts() const;
    QPlainTextEdit* scriptTextView() const { return m_textView; }
    void didTapDone();
    void didTapCancel();

protected:
    void reject() override { didTapCancel(); }

private:
    QPlainTextEdit* m_textView;
};

// Asks for the name of a new character.
class ZNAutoDetectionNewCharacterWindowController final : public QDialog {
    Q_OBJECT
public:
    explicit ZNAutoDetectionNewCharacterWindowController(QWidget* parent = nullptr);

    std::function<void(const QString& name)> completion;
    std::function<void()> cancel;

    QLineEdit* nameTextField() const { return m_nameField; }
    void didTapDone();
    void didTapCancel();

protected:
    void reject() override { didTapCancel(); }

private:
    QLineEdit* m_nameField;
};

} // namespace zn
