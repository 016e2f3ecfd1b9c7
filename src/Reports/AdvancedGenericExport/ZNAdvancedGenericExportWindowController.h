#pragma once

#include "Platform/NotificationCenter.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportTask.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QListWidget;
class QTableView;

namespace zn {

class Document;
class ZNFilmedLinePreviewModel;

// The column-picked export's sheet: the languages and characters to export, the columns (shown,
// hidden and ordered in a list), a preview of the rows and the output format; on Export it asks
// for a file and writes it in the background. Main thread.
class ZNAdvancedGenericExportWindowController : public QDialog {
    Q_OBJECT
public:
    using Revealer = std::function<void(const QString& path)>;

    explicit ZNAdvancedGenericExportWindowController(QWidget* parent = nullptr);
    ~ZNAdvancedGenericExportWindowController() override;

    void setZnDocument(Document* document) { m_document = document; }
    void setRevealer(Revealer reveal) { m_reveal = std::move(reveal); }

    static QStringList supportedOutputFormatNames();
    static std::optional<ZNAdvancedExportFormat> formatOfName(const QString& name);

    // Reads the project's languages, characters and lines, everything chosen, and shows the sheet.
    void prepare();
    void beginSheet();
    void cancelExport();
    // Asks for the file and starts the export.
    void confirmExport();

    QListWidget* languageList() const { return m_languages; }
    QListWidget* characterList() const { return m_characters; }
    QListWidget* columnList() const { return m_columns; }
    QComboBox* formatPopUp() const { return m_format; }
    QTableView* previewTable() const { return m_preview; }
    // The kinds of the shown columns, in list order, with their widths from the preview.
    std::vector<ZNFilmedLineColumnType> exportColumns() const;
    QStringList exportLineUUIDs() const;
    // The columns offered for the chosen languages: the global kinds, each chosen language's
    // kinds (the default language first), then the tracking kinds.
    std::vector<ZNFilmedLineColumnType> defaultPossibleColumnTypes() const;

private:
    void rebuildColumns();
    void updateExportRows();
    void refreshPreviewColumns();
    void startExportTaskFor(const QString& path, ZNAdvancedExportFormat format);

    QPointer<Document> m_document;
    Revealer m_reveal;
    ScopedObserver m_forceCloseObserver;
    QString m_defaultLanguageCode;
    QListWidget* m_languages = nullptr;
    QListWidget* m_characters = nullptr;
    QListWidget* m_columns = nullptr;
    QComboBox* m_format = nullptr;
    QTableView* m_preview = nullptr;
    ZNFilmedLinePreviewModel* m_model = nullptr;
};

} // namespace zn
