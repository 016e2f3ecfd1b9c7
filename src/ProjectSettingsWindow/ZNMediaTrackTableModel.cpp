/*
 * Shows the tracks of one media file as a table and writes edits back to them. The reload method
 * copies the file's live tracks, sorted, into m_tracks; row numbers index that copy, so it has to
 * be reloaded when the file gains or loses tracks. Edits from a view arrive through setData for
 * the default check box and through dropMimeData for languages, and both end in methods that
 * change the tracks within an undo step and then notify the views.
 */
#include "ProjectSettingsWindow/ZNMediaTrackTableModel.h"

#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "ProjectSettingsWindow/ZNObjectDrag.h"
#include "ProjectSettingsWindow/ZNProjectLanguageTableModel.h"

#include <QMimeData>

namespace zn {

ZNMediaTrackTableModel::ZNMediaTrackTableModel(QObject* parent) : QAbstractTableModel(parent)
{
}

ObjectContext* ZNMediaTrackTableModel::context() const
{
    return m_file ? m_file->context() : nullptr;
}

void ZNMediaTrackTableModel::setMediaFile(ZNMediaFile* file)
{
    m_file = file;
    reload();
}

void ZNMediaTrackTableModel::reload()
{
    beginResetModel();
    // A file marked deleted counts as no file and gives an empty table.
    m_tracks = m_file && !m_file->isDeleted() ? m_file->waveData() : std::vector<ZNWaveFormData*>();
    std::erase_if(m_tracks, [](const ZNWaveFormData* track) { return track->isDeleted(); });
    // The sort is stable, so tracks with equal order keep their sequence from the file. A track
    // without an order counts as 0: orders 2, none, 1 become none, 1, 2.
    std::stable_sort(m_tracks.begin(), m_tracks.end(), [](const ZNWaveFormData* a, const ZNWaveFormData* b) {
        return a->order().value_or(0) < b->order().value_or(0);
    });
    endResetModel();
}

ZNWaveFormData* ZNMediaTrackTableModel::trackAt(int row) const
{
    // Callers rely on null for a row out of range, including the -1 of an invalid index.
    return row >= 0 && row < int(m_tracks.size()) ? m_tracks[size_t(row)] : nullptr;
}

void ZNMediaTrackTableModel::changeDefaultAudioTrack(int row)
{
    {
        // The inner block ends the step before the signals below, so it spans the changes to the
        // tracks and not the work of the listeners.
        ZNUndoStep step(context(), tr("Default Audio Track"));
        if (trackAt(row)) {
            // Writing the flag to every track leaves exactly one default: choosing row 1 of three
            // gives false, true, false. A row out of range changes no flag, where the loop alone
            // would clear them all.
            for (size_t i = 0; i < m_tracks.size(); ++i)
                m_tracks[i]->setIsDefault(int(i) == row);
        }
    }
    // The whole column is announced because the row that lost the flag has to be redrawn too.
    emit dataChanged(index(0, DefaultColumn), index(rowCount() - 1, DefaultColumn));
    emit defaultTrackChanged();
}

void ZNMediaTrackTableModel::setLanguageOfTrack(int row, const QString& languageUri)
{
    ZNWaveFormData* track = trackAt(row);
    // The URI comes from a drag and may name another kind of object or a deleted language. The
    // cast and the check below turn these away before an undo step is opened.
    auto* language = track && context() ? dynamic_cast<ZNLanguage*>(context()->objectForURI(languageUri)) : nullptr;
    if (!track || !language || language->isDeleted())
        return;
    {
        ZNUndoStep step(context(), tr("Track Language"));
        track->setLanguage(language);
    }
    emit dataChanged(index(row, LanguageColumn), index(row, LanguageColumn));
}

void ZNMediaTrackTableModel::unlinkLanguage(int row)
{
    ZNWaveFormData* track = trackAt(row);
    if (!track)
        return;
    {
        ZNUndoStep step(context(), tr("Track Language"));
        track->setLanguage(nullptr);
    }
    emit dataChanged(index(row, LanguageColumn), index(row, LanguageColumn));
}

int ZNMediaTrackTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for rows beneath a cell; a table has none, so the answer must be 0.
    return parent.isValid() ? 0 : int(m_tracks.size());
}

int ZNMediaTrackTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZNMediaTrackTableModel::data(const QModelIndex& index, int role) const
{
    const ZNWaveFormData* track = trackAt(index.row());
    if (!track)
        return {};
    switch (index.column()) {
    case DefaultColumn:
        return role == Qt::CheckStateRole ? QVariant(track->isDefault().value_or(false) ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    case NameColumn:
        // A track without a name is numbered from 1, so row 2 reads "Track 3".
        if (role == Qt::DisplayRole)
            return track->name().value_or(tr("Track %1").arg(index.row() + 1));
        if (role == Qt::ToolTipRole)
            return track->info();
        return {};
    case LanguageColumn:
        if (role == Qt::DisplayRole) {
            // A track can still point to a language that has been deleted; it then reads as having
            // none.
            const ZNLanguage* language = track->language();
            return language && !language->isDeleted() ? language->name().value_or(QString()) : tr("None");
        }
        return {};
    default:
        return {};
    }
}

bool ZNMediaTrackTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Unchecking is refused, so clicking the current default cannot leave the file without one.
    // The default moves by checking another row.
    if (index.column() != DefaultColumn || role != Qt::CheckStateRole || value.toInt() != Qt::Checked)
        return false;
    changeDefaultAudioTrack(index.row());
    return true;
}

QVariant ZNMediaTrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case DefaultColumn:
        return tr("Default");
    case NameColumn:
        return tr("Audio track");
    case LanguageColumn:
        return tr("Language");
    default:
        return {};
    }
}

Qt::ItemFlags ZNMediaTrackTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (index.column() == DefaultColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QStringList ZNMediaTrackTableModel::mimeTypes() const
{
    // Item views consult this list to decide whether a drag may enter at all; canDropMimeData then
    // narrows it to languages.
    return {QLatin1String(ZNProjectLanguageTableModel::kDnDWaveFormDataType),
            QLatin1String(ZNProjectLanguageTableModel::kDnDLanaugeType)};
}

QMimeData* ZNMediaTrackTableModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList uris;
    for (const QModelIndex& index : indexes) {
        const ZNWaveFormData* track = trackAt(index.row());
        const QString uri = track ? track->objectId().uriRepresentation() : QString();
        // A selected row arrives as one index per column, so without this test its URI would be
        // listed three times.
        if (!uri.isEmpty() && !uris.contains(uri))
            uris << uri;
    }
    return mimeDataWithObjectURIs(ZNProjectLanguageTableModel::kDnDWaveFormDataType, uris);
}

// Qt reports a drop onto a cell as row -1 with that cell as the parent, and a drop between rows
// with a real row number.
bool ZNMediaTrackTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                             const QModelIndex& parent) const
{
    // Only a language, and only onto a row.
    return row == -1 && parent.isValid() &&
           !objectURIsInMimeData(data, ZNProjectLanguageTableModel::kDnDLanaugeType).isEmpty();
}

bool ZNMediaTrackTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                          const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // A track has a single language, so the first one is used when several are dragged.
    setLanguageOfTrack(parent.row(), objectURIsInMimeData(data, ZNProjectLanguageTableModel::kDnDLanaugeType).value(0));
    return true;
}

} // namespace zn
