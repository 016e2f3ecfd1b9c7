#include "Platform/Ui/QtDialogServices.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace zn {

void QtAlertService::ask(const AlertRequest& request, QWidget* window, Answer answer)
{
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    switch (request.style) {
    case AlertRequest::Style::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case AlertRequest::Style::Informational:
        box->setIcon(QMessageBox::Information);
        break;
    case AlertRequest::Style::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    box->setText(request.title);
    box->setInformativeText(request.message);
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        QPushButton* b = box->addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons.append(b);
        if (i == 0)
            box->setDefaultButton(b);
    }
    if (request.buttonEnabled) {
        // What decides it (the transport playing, say) tells no one: looked at while the box is up.
        auto follow = [buttons, enabled = request.buttonEnabled] {
            for (int i = 0; i < buttons.size(); ++i)
                buttons[i]->setEnabled(enabled(i));
        };
        follow();
        auto* poll = new QTimer(box);
        QObject::connect(poll, &QTimer::timeout, box, follow);
        poll->start(100);
    }
    if (request.showsSuppressionButton) {
        box->setCheckBox(new QCheckBox(request.suppressionTitle.isEmpty()
                                           ? QStringLiteral("Do not show this message again")
                                           : request.suppressionTitle));
        box->checkBox()->setChecked(request.suppressionInitiallyChecked);
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer = std::move(answer)] {
        AlertResponse response;
        const int index = buttons.indexOf(box->clickedButton());
        response.button = index < 0 ? static_cast<int>(buttons.size()) - 1 : index;
        response.suppressed = box->checkBox() && box->checkBox()->isChecked();
        // Answered on the next turn: the box still has work after this signal, and an answer may
        // delete the window it belongs to (and the box with it), as closing a project does. A
        // window gone before then takes its answer with it.
        QObject* owner =
            box->parentWidget() ? static_cast<QObject*>(box->parentWidget()) : QCoreApplication::instance();
        if (answer)
            QMetaObject::invokeMethod(
                owner, [answer, response] { answer(response); }, Qt::QueuedConnection);
    });
    box->open();
}

namespace {

QFileDialog* makeDialog(QWidget* window, const QString& title, const QString& directory, const QStringList& filters)
{
    auto* dialog = new QFileDialog(window, title, directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    return dialog;
}

} // namespace

void QtFileDialogService::open(const OpenPanelRequest& request, QWidget* window, OpenAnswer answer)
{
    QFileDialog* dialog = makeDialog(window, request.title, startFolder(request.directory), request.nameFilters);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.chooseDirectories)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, remember = choiceRecorder(), folders = request.chooseDirectories,
                      answer = std::move(answer)](int result) {
                         const QStringList files =
                             result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
                         remember(files.value(0), folders);
                         if (answer)
                             answer(files);
                     });
    dialog->open();
}

void QtFileDialogService::runSavePanel(const SavePanelRequest& request, QWidget* window, SavePanelAnswer answer)
{
    QFileDialog* dialog = makeDialog(window, request.title, request.directory, request.nameFilters);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The panel's own overwrite question then sees the name that will be written.
    auto followFilter = [dialog](const QString& filter) {
        dialog->setDefaultSuffix(extensionsOfNameFilter(filter).value(0));
    };
    followFilter(dialog->selectedNameFilter());
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, followFilter);
    dialog->selectFile(request.suggestedName);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, filters = request.nameFilters, answer = std::move(answer)](int result) {
                         const QStringList files = dialog->selectedFiles();
                         const int filter = int(filters.indexOf(dialog->selectedNameFilter()));
                         if (answer)
                             answer(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString(),
                                    filter);
                     });
    dialog->open();
}

} // namespace zn
