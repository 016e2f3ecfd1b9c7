/*
 * Builds the common pieces of an option sheet on a dialog the caller owns. No signal is connected
 * here, so the caller connects the returned button box and reads the returned check box.
 */
#include "ScriptFormats/ZNOptionSheetParts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>

namespace zn {

QDialogButtonBox* addOptionSheetButtons(QDialog* dialog, QLayout* layout, const QString& confirmTitle)
{
    auto* buttons = new QDialogButtonBox(dialog);
    // The role, not the order of adding, decides where the button box places a button, following
    // the desktop's style. The object name stays the same when the title is translated.
    buttons->addButton(QDialog::tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
    QPushButton* confirm = buttons->addButton(confirmTitle, QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setDefault(true);
    layout->addWidget(buttons);
    return buttons;
}

QCheckBox* addOptionSheetBox(QDialog* dialog, QLayout* layout, const QString& title, const char* name, bool checked)
{
    auto* box = new QCheckBox(title, dialog);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    layout->addWidget(box);
    return box;
}

void makeOptionSheet(QDialog* dialog, const char* name, const QString& title)
{
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
}

} // namespace zn
