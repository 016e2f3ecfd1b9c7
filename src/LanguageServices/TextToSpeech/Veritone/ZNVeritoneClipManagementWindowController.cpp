/*
 * Shows a table of the voice clips that belong to the document's lines, with a button on each row
 * to delete that clip on the service. Opening the dialog or pressing Refresh starts a fetch; its
 * answer is filtered against the document, stored in m_allClips and drawn from there. Table rows
 * and m_allClips share their indexes, so a change to the list must be followed by a refresh of the
 * table. Answers arrive later through callbacks, which check that the dialog still exists.
 */
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneClipManagementWindowController.h"

#include "Document/Document.h"
#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zn {

ZNVeritoneClipManagementWindowController::ZNVeritoneClipManagementWindowController(
    std::shared_ptr<ZNVeritoneTTSService> service, Document* document, QWidget* sheetOwner)
    : QDialog(sheetOwner, sheetOwner ? Qt::Sheet : Qt::Dialog), m_service(std::move(service)), m_document(document)
{
    setObjectName(QStringLiteral("ZNVeritoneClipManagementWindowController"));
    setWindowTitle(tr("Voice Clips"));
    setWindowModality(sheetOwner ? Qt::WindowModal : Qt::ApplicationModal);
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    // Starts with no rows and four columns; the fourth has an empty heading and holds the delete
    // buttons.
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("clipsTableView"));
    m_table->setHorizontalHeaderLabels({tr("Line"), tr("Language"), tr("Status"), QString()});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_table);
    m_loadingMessage = new QLabel(this);
    m_loadingMessage->setObjectName(QStringLiteral("loadingMessage"));
    layout->addWidget(m_loadingMessage);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* refresh = buttons->addButton(tr("Refresh"), QDialogButtonBox::ActionRole);
    refresh->setObjectName(QStringLiteral("forceRefreshClips"));
    connect(refresh, &QPushButton::clicked, this, &ZNVeritoneClipManagementWindowController::forceRefreshClips);
    QPushButton* close = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("closeClipManagementSheet"));
    connect(close, &QPushButton::clicked, this, &ZNVeritoneClipManagementWindowController::closeClipManagementSheet);
    layout->addWidget(buttons);
    reloadClips();
}

ZNVeritoneClipManagementWindowController::~ZNVeritoneClipManagementWindowController() = default;

void ZNVeritoneClipManagementWindowController::reloadClips()
{
    m_loading = true;
    m_loadingMessage->setText(tr("Loading clips..."));
    // Numbers this fetch so that only the newest answer is used. If Refresh is pressed while fetch
    // 1 runs, m_fetches becomes 2, and the answer to 1 is dropped below; m_loading stays true
    // until the answer to 2.
    const int fetch = ++m_fetches;
    // The dialog may be closed and destroyed before the answer comes; the QPointer then reads as
    // null, where a captured this would dangle.
    QPointer<ZNVeritoneClipManagementWindowController> self(this);
    m_service->fetchAllClipsForCurrentProject(
        [self, fetch](bool success, std::vector<ZNVeritoneClip> clips, const ZNError& error) {
            if (!self || fetch != self->m_fetches)
                return;
            self->m_loading = false;
            // Clips can only be matched to lines through the document's context. If the document
            // is gone, a successful fetch still empties the list.
            ObjectContext* context = self->m_document ? self->m_document->managedObjectContext() : nullptr;
            if (success) {
                self->m_allClips =
                    context ? ZNVeritoneClip::filterValidClips(clips, *context) : std::vector<ZNVeritoneClip>();
                self->m_loadingMessage->clear();
            } else {
                // The list shown stays as it was.
                self->m_loadingMessage->setText(error.message.isEmpty() ? tr("The clips could not be loaded.")
                                                                        : error.message);
            }
            self->refreshTable();
        });
}

void ZNVeritoneClipManagementWindowController::refreshTable()
{
    // Lowering the count removes surplus rows with their buttons, and an empty list leaves no
    // rows.
    m_table->setRowCount(int(m_allClips.size()));
    for (int row = 0; row < int(m_allClips.size()); ++row) {
        const ZNVeritoneClip& clip = m_allClips[std::size_t(row)];
        m_table->setItem(row, 0, new QTableWidgetItem(clip.spokenLine ? clip.spokenLine->visibleText : clip.name));
        m_table->setItem(row, 1, new QTableWidgetItem(clip.languageCode));
        m_table->setItem(row, 2, new QTableWidgetItem(clip.status));
        auto* remove = new QPushButton(tr("Delete"), m_table);
        remove->setObjectName(QStringLiteral("deleteClip"));
        // The row is searched for at the click rather than captured, so the index passed on fits
        // the table as it stands then.
        connect(remove, &QPushButton::clicked, this, [this, remove] {
            for (int r = 0; r < m_table->rowCount(); ++r)
                if (m_table->cellWidget(r, 3) == remove)
                    return deleteClip(r);
        });
        m_table->setCellWidget(row, 3, remove);
    }
}

void ZNVeritoneClipManagementWindowController::deleteClip(int row)
{
    // Guards callers that pass a row from elsewhere; the cast is reached only once row is known
    // not to be negative.
    if (row < 0 || std::size_t(row) >= m_allClips.size())
        return;
    // A copy, because m_allClips may be replaced by a reload while the deletion is under way.
    const ZNVeritoneClip clip = m_allClips[std::size_t(row)];
    qCInfo(lcLanguageServices).noquote() << "Deleting clip:" << clip.description();
    QPointer<ZNVeritoneClipManagementWindowController> self(this);
    m_service->removeClip(clip, [self](bool, std::vector<QString> removed, const ZNError&) {
        // Logged before the check on the dialog, so the result is recorded even if the window has
        // been closed.
        qCInfo(lcLanguageServices).noquote() << "Removed =" << QStringList(removed.begin(), removed.end()).join(u',');
        if (!self || removed.empty())
            return;
        // Matches by identifier and not by the row clicked, since the list may have changed before
        // the answer. An empty answer was turned away above, so a deletion that failed leaves the
        // table alone.
        std::erase_if(self->m_allClips, [&](const ZNVeritoneClip& c) {
            return std::find(removed.begin(), removed.end(), c.identifier) != removed.end();
        });
        self->refreshTable();
    });
}

} // namespace zn
