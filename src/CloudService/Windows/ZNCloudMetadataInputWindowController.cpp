/*
 * Obtains the metadata for a project upload, asking with a sheet only when the project has no
 * usable name. askProjectMetadataForDocument() is the way in: it either answers at once or fills a
 * sheet, opens it and answers when the sheet's finished signal arrives. The sheet holds the name
 * both in its field and in m_metadata; the prepare methods set the two together, and typing
 * carries the field over to m_metadata.
 */
#include "CloudService/Windows/ZNCloudMetadataInputWindowController.h"

#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

ZNCloudMetadataInputWindowController::ZNCloudMetadataInputWindowController(QWidget* sheetOwner)
    : QDialog(sheetOwner), m_name(new QLineEdit(this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Upload Project"));
    auto* intro = new QLabel(tr("Name the project as it will appear on your Zarnel Cloud account."), this);
    intro->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(tr("Project name:"), m_name);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* upload = buttons->addButton(tr("Upload"), QDialogButtonBox::AcceptRole);
    QPushButton* asIs = buttons->addButton(tr("Upload Without Changes"), QDialogButtonBox::ActionRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    upload->setDefault(true);
    // The buttons are wired one by one rather than through the box's accepted and rejected
    // signals: each ends the sheet with its own code, and an ActionRole button triggers neither
    // signal.
    connect(upload, &QPushButton::clicked, this, &ZNCloudMetadataInputWindowController::confirmInput);
    connect(asIs, &QPushButton::clicked, this, &ZNCloudMetadataInputWindowController::confirmWithoutInput);
    connect(cancel, &QPushButton::clicked, this, &ZNCloudMetadataInputWindowController::cancelInput);
    // textEdited comes from the user's typing only. setText() does not emit it, which is why the
    // prepare methods must also keep m_metadata.name in step themselves.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_metadata.name = text; });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ZNCloudMetadataInputWindowController::prepareWithProject(const ZNProject& project)
{
    m_metadata.fillFromProject(project);
    m_name->setText(m_metadata.name);
}

void ZNCloudMetadataInputWindowController::prepareWithDocument(Document& document)
{
    if (const ZNProject* project = ZNProject::projectInManagedObjectContext(document.managedObjectContext()))
        prepareWithProject(*project);
    // Covers a missing project as well as a name made of spaces: "  " trims to nothing, and the
    // document's name for printing takes over.
    if (m_metadata.name.trimmed().isEmpty()) {
        m_metadata.name = document.projectNameForPrint();
        m_name->setText(m_metadata.name);
    }
}

void ZNCloudMetadataInputWindowController::confirmInput()
{
    done(kZNCloudMetadataConfirmed);
}

void ZNCloudMetadataInputWindowController::confirmWithoutInput()
{
    done(kZNCloudMetadataConfirmedWithoutInput);
}

void ZNCloudMetadataInputWindowController::cancelInput()
{
    // The code is 0, the same as QDialog::Rejected, so Escape and the window's close button end
    // the sheet like Cancel.
    done(kZNCloudMetadataCancelled);
}

void askProjectMetadataForDocument(Document& document, QWidget* sheetOwner,
                                   std::function<void(std::optional<ZNCloudMetadataItem>)> completion)
{
    const ZNProject* project = ZNProject::projectInManagedObjectContext(document.managedObjectContext());
    if (project && !project->name().value_or(QString()).trimmed().isEmpty()) {
        // Here the completion runs before this function returns; with the sheet it runs later, so
        // a caller must be ready for both.
        completion(ZNCloudMetadataItem::metadataFromProject(*project));
        return;
    }
    // A fresh sheet for every request.
    auto* sheet = new ZNCloudMetadataInputWindowController(sheetOwner);
    // No pointer to the sheet is kept, so it deletes itself once closed. Its metadata is read in
    // the finished handler, while it still exists.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->prepareWithDocument(document);
    QObject::connect(sheet, &QDialog::finished, sheet,
                     [sheet, sheetOwner = QPointer<QWidget>(sheetOwner), completion = std::move(completion)](int code) {
                         if (code == kZNCloudMetadataConfirmed || code == kZNCloudMetadataConfirmedWithoutInput) {
                             completion(sheet->metadata());
                             return;
                         }
                         AlertRequest alert;
                         alert.title = QObject::tr("Project not uploaded");
                         alert.message = QObject::tr(
                             "The current project was not uploaded to your Zarnel Cloud account. In order view "
                             "the project on Zarnel Cloud you will need to complete the upload process.");
                         // The alert's answer is not used; the completion gets its empty result
                         // either way.
                         AlertService::instance().ask(alert, sheetOwner.data(), [](AlertResponse) {});
                         completion(std::nullopt);
                     });
    // open() returns at once, so whatever the completion captures must outlive the caller's own
    // scope.
    sheet->open();
}

} // namespace zn
