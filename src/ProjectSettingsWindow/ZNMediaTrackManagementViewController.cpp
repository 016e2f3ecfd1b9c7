/*
 * Builds a panel with a table over the track model, two buttons that act on the selected row, and
 * a scrolling waveform strip. The table's selection decides the current track: the preview and
 * both button handlers look it up again whenever they run. Selection changes and model resets both
 * lead to updateWaveformPreviewView, which sizes the strip and hands it the track. Since a reset
 * clears the selection, the track is remembered before it and its row selected again after it.
 */
#include "ProjectSettingsWindow/ZNMediaTrackManagementViewController.h"

#include "Models/ZNWaveFormData.h"
#include "ProjectSettingsWindow/ZNMediaTrackTableModel.h"
#include "ProjectSettingsWindow/ZNVoiceActivityDetectionOptionWindowController.h"
#include "ProjectSettingsWindow/ZNWaveformPreviewView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

namespace zn {

ZNMediaTrackManagementViewController::ZNMediaTrackManagementViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ZNMediaTrackManagementViewController"));
    m_model = new ZNMediaTrackTableModel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("audioTrackTableView"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setDragDropMode(QAbstractItemView::DragDrop);
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(ZNMediaTrackTableModel::NameColumn, QHeaderView::Stretch);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    auto* unlink = new QPushButton(tr("Remove Language"), this);
    unlink->setObjectName(QStringLiteral("unlinkLanguageButton"));
    buttons->addWidget(unlink);
    auto* detection = new QPushButton(tr("Speech Detection…"), this);
    detection->setObjectName(QStringLiteral("speechDetectionButton"));
    buttons->addWidget(detection);
    connect(detection, &QPushButton::clicked, this, &ZNMediaTrackManagementViewController::didClickOptionButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    m_scroll = new QScrollArea(this);
    m_scroll->setFixedHeight(90);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget gives it to the scroll area, which then owns it.
    m_preview = new ZNWaveformPreviewView;
    m_scroll->setWidget(m_preview);
    layout->addWidget(m_scroll);

    connect(unlink, &QPushButton::clicked, this, &ZNMediaTrackManagementViewController::unlinkSelectedLanguage);
    // The selection model exists only once setModel has run, so this must come after it. Another
    // setModel call would install a new selection model and leave this connection on the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZNMediaTrackManagementViewController::updateWaveformPreviewView);
    // A reload (a language changed, an undo) keeps the track previewed, or shows the first one:
    // a list with tracks never previews none.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Read before the model rebuilds its list, while row numbers still match the old tracks.
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        m_selectedBeforeReset = rows.isEmpty() ? nullptr : m_model->trackAt(rows.front().row());
    });
    // The view connected itself to this signal earlier, in setModel, so its selection is already
    // cleared when this runs.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // With B selected among A, B, C, a reload to B, C selects row 0 and a reload to A, C falls
        // back to row 0; an empty list gives -1. The remembered pointer is compared but not
        // followed, as its track may be gone.
        int row = m_model->rowCount() > 0 ? 0 : -1;
        for (int i = 0; i < m_model->rowCount(); ++i)
            if (m_selectedBeforeReset && m_model->trackAt(i) == m_selectedBeforeReset)
                row = i;
        m_selectedBeforeReset = nullptr;
        if (row >= 0)
            m_table->selectRow(row);
        // Needed because a selection model emits no signal when it is reset: a list that became
        // empty would leave the old track in the preview.
        updateWaveformPreviewView();
    });
}

void ZNMediaTrackManagementViewController::setMediaFile(ZNMediaFile* file)
{
    m_model->setMediaFile(file);
    // The reset handler may have kept the former track, so row 0 is selected here to start at the
    // first one.
    if (m_model->rowCount() > 0)
        m_table->selectRow(0);
    updateWaveformPreviewView();
}

void ZNMediaTrackManagementViewController::updateWaveformPreviewView()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    ZNWaveFormData* track = rows.isEmpty() ? nullptr : m_model->trackAt(rows.front().row());
    // The width is rounded to whole points: at 10 points per second, 12.34 seconds become 123. No
    // track gives a width of 0.
    const int width = track ? int(std::lround(track->durationTime() * ZNWaveformPreviewView::kPointsPerSecond)) : 0;
    const int height = m_scroll->viewport()->height();
    m_preview->setFixedSize(width, std::max(height, 1));
    m_preview->setWaveformData(track);
}

ZNVoiceActivityDetectionOptionWindowController*
ZNMediaTrackManagementViewController::activityDetectionOptionWindowController() const
{
    return m_detection;
}

void ZNMediaTrackManagementViewController::didClickOptionButton()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    ZNWaveFormData* track = rows.isEmpty() ? nullptr : m_model->trackAt(rows.front().row());
    if (!track)
        return;
    // At most one of these windows exists at a time. The QPointer becomes null if the parent
    // window destroys it first, and deleting null does nothing.
    delete m_detection.data();
    m_detection = new ZNVoiceActivityDetectionOptionWindowController(track, window());
    // Closing must not destroy the window, as activityDetectionOptionWindowController still
    // returns it afterwards.
    m_detection->setAttribute(Qt::WA_DeleteOnClose, false);
    m_detection->open();
}

void ZNMediaTrackManagementViewController::unlinkSelectedLanguage()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        m_model->unlinkLanguage(rows.front().row());
}

} // namespace zn
