/*
 * Builds two window-modal sheets, one for script lines and one for a character's name, and hands
 * the input to callbacks. Both take their buttons from doneAndCancel, which routes them to
 * didTapDone and didTapCancel. Neither handler closes the dialog, so it stays open until the
 * callback's owner acts. Callbacks that are not set are skipped.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionSheets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

namespace {

// The dialog is the context object of both connections, so they end with it and the lambdas'
// captured pointer is not used afterwards. The button box's signals go to the given functions
// instead of QDialog's accept and reject.
QDialogButtonBox* doneAndCancel(QDialog* dialog, std::function<void()> done, std::function<void()> cancel)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton* doneButton = buttons->addButton(QDialog::tr("Done"), QDialogButtonBox::AcceptRole);
    doneButton->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, std::move(done));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, std::move(cancel));
    return buttons;
}

} // namespace

ZNAutoDetectionScriptSplitWindowController::ZNAutoDetectionScriptSplitWindowController(const QString& scriptText,
                                                                                       QWidget* parent)
    : QDialog(parent), m_textView(new QPlainTextEdit(this))
{
    setWindowTitle(tr("Script Lines"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("One line of the script per line of text:"), this));
    m_textView->setPlainText(scriptText);
    layout->addWidget(m_textView);
    layout->addWidget(doneAndCancel(
        this, [this] { didTapDone(); }, [this] { didTapCancel(); }));
    resize(420, 240);
}

// Splitting "a\n\nb" gives three strings, the middle one empty; an empty text gives one empty
// string, so the list has at least one entry.
QStringList ZNAutoDetectionScriptSplitWindowController::scripts() const
{
    // QPlainTextEdit keeps paragraphs apart with U+2029 in its own text; toPlainText gives "\n".
    return m_textView->toPlainText().split(QLatin1Char('\n'));
}

void ZNAutoDetectionScriptSplitWindowController::didTapDone()
{
    if (completion)
        completion(scripts());
}

// Reached from the Cancel button and, through the reject override, from Escape and the window's
// close button.
void ZNAutoDetectionScriptSplitWindowController::didTapCancel()
{
    if (cancel)
        cancel();
}

ZNAutoDetectionNewCharacterWindowController::ZNAutoDetectionNewCharacterWindowController(QWidget* parent)
    : QDialog(parent), m_nameField(new QLineEdit(this))
{
    setWindowTitle(tr("New Character"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Name of the character:"), this));
    layout->addWidget(m_nameField);
    layout->addWidget(doneAndCancel(
        this, [this] { didTapDone(); }, [this] { didTapCancel(); }));
}

void ZNAutoDetectionNewCharacterWindowController::didTapDone()
{
    if (completion)
        completion(m_nameField->text());
}

void ZNAutoDetectionNewCharacterWindowController::didTapCancel()
{
    if (cancel)
        cancel();
}

} // namespace zn
