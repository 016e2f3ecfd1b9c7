#pragma once

#include <QAbstractTableModel>

#include <vector>

namespace zn {

class ObjectContext;
class ZNMediaFile;
class ZNWaveFormData;

// The audio tracks of one media file (by order) as table rows: whether it is the default track,
// its name and its language. Rows drag as the tracks' object URIs; a language dropped on a row
// becomes that track's language. Each change is one undo step.
class ZNMediaTrackTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DefaultColumn, NameColumn, LanguageColumn, ColumnCount };

    explicit ZNMediaTrackTableModel(QObject* parent = nullptr);

    void setMediaFile(ZNMediaFile* file);
    ZNMediaFile* mediaFile() const { return m_file; }
    void reload();
    ZNWaveFormData* trackAt(int row) const;
    const std::vector<ZNWaveFormData*>& tracks() const { return m_tracks; }

    void changeDefaultAudioTrack(int row);
    void setLanguageOfTrack(int row, const QString& languageUri);
    void unlinkLanguage(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::LinkAction | Qt::CopyAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    void defaultTrackChanged();

private:
    ObjectContext* context() const;

    ZNMediaFile* m_file = nullptr;
    std::vector<ZNWaveFormData*> m_tracks;
};

} // namespace zn
