#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <vector>

namespace zn {

class ObjectContext;
class ZNLanguage;

// The project's languages (by name, then code) as table rows: default, name, code, whether words
// are separated by a delimiter, and the delimiter. Edits go straight into the languages, each
// one an undo step. Rows drag as the languages' object URIs; tracks and languages dropped on a
// row are handed to the handlers.
class ZNProjectLanguageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DefaultColumn, NameColumn, CodeColumn, UseDelimiterColumn, DelimiterColumn, ColumnCount };
    static constexpr const char* kDnDLanaugeType = "application/x-zarnel-ZNLanguage";
    static constexpr const char* kDnDWaveFormDataType = "application/x-zarnel-ZNWaveFormData";

    explicit ZNProjectLanguageTableModel(ObjectContext* context, QObject* parent = nullptr);

    void reload();
    ZNLanguage* languageAt(int row) const;
    int rowOf(const ZNLanguage* language) const;
    const std::vector<ZNLanguage*>& languages() const { return m_languages; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::LinkAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    void defaultLanguageRequested(int row);
    void languagesDropped(const QStringList& uris, int row);
    void tracksDropped(const QStringList& uris, int row);
    void languagePropertyChanged(int row);

private:
    ObjectContext* m_context;
    std::vector<ZNLanguage*> m_languages;
};

// Filters the language rows: the name contains the text (letter case counts) or the code
// contains it (letter case does not).
class ZNProjectLanguageFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSearchText(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_text;
};

} // namespace zn
