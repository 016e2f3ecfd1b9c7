#include "Platform/Ui/QtDialogServices.h"

#include "Platform/Ui/ModalWindowsInFront.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace zn {

QtAlertService::QtAlertService()
{
    ModalWindowsInFront::install();
}

namespace {

// The answers still owed by an open box: its own, and those of the same alert asked again while
// it was up.
constexpr const char* kAnswersProperty = "zn_alert_answers";
using Answers = std::vector<AlertService::Answer>;

// An open box that says just what the request says, on the same window.
QMessageBox* openTwin(const AlertRequest& request, QWidget* window)
{
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || box->parentWidget() != window || !box->property(kAnswersProperty).isValid() ||
            box->text() != request.title || box->informativeText() != request.message ||
            box->buttons().size() != titles.size())
            continue;
        bool same = true;
        for (QAbstractButton* button : box->buttons())
            same = same && titles.contains(button->text());
        if (same)
            return box;
    }
    return nullptr;
}

} // namespace

void QtAlertService::ask(const AlertRequest& request, QWidget* window, Answer answer)
{
    // The same alert again while it is up (a second hold of the sound server, told before the
    // first was answered) is not put over it, where it would take the clicks meant for the first:
    // the one up answers both.
    if (QMessageBox* twin = openTwin(request, window)) {
        auto answers = twin->property(kAnswersProperty).value<std::shared_ptr<Answers>>();
        answers->push_back(std::move(answer));
        return;
    }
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
    // Left to itself the box makes its only RejectRole button the Escape button: with Cancel
    // first, that is the destructive one ("Delete", "Keep Other Version").
    int escape = request.escapeButton.value_or(static_cast<int>(titles.indexOf(QStringLiteral("Cancel"))));
    if (escape < 0 || escape >= titles.size())
        escape = static_cast<int>(titles.size()) - 1;
    box->setEscapeButton(buttons[escape]);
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
    auto answers = std::make_shared<Answers>(Answers{std::move(answer)});
    box->setProperty(kAnswersProperty, QVariant::fromValue(answers));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, escape, answers] {
        AlertResponse response;
        const int index = static_cast<int>(buttons.indexOf(box->clickedButton()));
        response.button = index < 0 ? escape : index;
        response.suppressed = box->checkBox() && box->checkBox()->isChecked();
        // Answered on the next turn: the box still has work after this signal, and an answer may
        // delete the window it belongs to (and the box with it), as closing a project does. A
        // window gone before then takes its answer with it.
        QObject* owner =
            box->parentWidget() ? static_cast<QObject*>(box->parentWidget()) : QCoreApplication::instance();
        for (const AlertService::Answer& owed : *answers)
            if (owed)
                QMetaObject::invokeMethod(
                    owner, [owed, response] { owed(response); }, Qt::QueuedConnection);
    });
    box->open();
}

namespace {

// A name typed in the panel is taken as typed. The panel on its own reads double quotes as the
// marks around each of several names ("a" "b"), so that `L'épisode "1".znproj` would have been
// saved as `1.znproj`, and a quoted path typed to open was not found. Only a panel that chooses
// several files has such a list to read, and there a name that exists as typed still wins.
class TypedNameFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // What the user chose: the name typed, or else what the panel selected.
    QStringList chosenFiles() const { return m_typed.isEmpty() ? selectedFiles() : QStringList{m_typed}; }

    void accept() override
    {
        m_typed.clear();
        const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit && edit->isVisible() ? edit->text() : QString();
        if (!typed.contains(u'"') || fileMode() == Directory) {
            QFileDialog::accept();
            return;
        }
        const QString path = typedPath(typed);
        const QFileInfo info(path);
        if (fileMode() == ExistingFiles && !info.isFile()) {
            QFileDialog::accept(); // a list of names
            return;
        }
        if (info.isDir()) {
            setDirectory(path);
            return;
        }
        if (acceptMode() == AcceptOpen && !info.isFile()) {
            QMessageBox::warning(this, windowTitle(),
                                 QCoreApplication::translate("QFileDialog", "%1\nFile not found.\nPlease verify the "
                                                                            "correct file name was given.")
                                     .arg(info.fileName()));
            return;
        }
        if (acceptMode() == AcceptSave && info.exists() && !testOption(DontConfirmOverwrite) &&
            QMessageBox::warning(
                this, windowTitle(),
                QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                    .arg(info.fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        m_typed = path;
        QDialog::accept();
    }

private:
    // The name typed, in the panel's folder unless it is a path of its own, with the type's
    // extension when it has none.
    QString typedPath(const QString& typed) const
    {
        QString path = typed;
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        if (QDir::isRelativePath(path))
            path = directory().absoluteFilePath(path);
        if (acceptMode() == AcceptSave && !defaultSuffix().isEmpty() && !QFileInfo(path).fileName().contains(u'.'))
            path += u'.' + defaultSuffix();
        return QDir::cleanPath(path);
    }

    QString m_typed;
};

TypedNameFileDialog* makeDialog(QWidget* window, const QString& title, const QString& directory,
                                const QStringList& filters)
{
    auto* dialog = new TypedNameFileDialog(window, title, directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    return dialog;
}

} // namespace

void QtFileDialogService::open(const OpenPanelRequest& request, QWidget* window, OpenAnswer answer)
{
    TypedNameFileDialog* dialog =
        makeDialog(window, request.title, startFolder(request.directory), request.nameFilters);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.chooseDirectories)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, remember = choiceRecorder(), folders = request.chooseDirectories,
                      answer = std::move(answer)](int result) {
                         const QStringList files = result == QDialog::Accepted ? dialog->chosenFiles() : QStringList();
                         remember(files.value(0), folders);
                         if (answer)
                             answer(files);
                     });
    dialog->open();
}

void QtFileDialogService::runSavePanel(const SavePanelRequest& request, QWidget* window, SavePanelAnswer answer)
{
    TypedNameFileDialog* dialog = makeDialog(window, request.title, request.directory, request.nameFilters);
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
                         const QStringList files = dialog->chosenFiles();
                         const int filter = int(filters.indexOf(dialog->selectedNameFilter()));
                         if (answer)
                             answer(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString(),
                                    filter);
                     });
    dialog->open();
}

} // namespace zn
