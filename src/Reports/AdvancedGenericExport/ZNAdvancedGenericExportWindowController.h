#pragma once

#include "Platform/NotificationCenter.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportPreset.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportTask.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <functional>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTableView;

namespace zn {

class Document;
class UserDefaults;
class ZNFilmedLinePreviewModel;

// The column-picked export's sheet: the languages and characters to export, the columns (shown,
// hidden and ordered in a list or through the preview's header), a preview of the rows and the
// output format; on Export it asks for a file and writes it in the background. Presets are kept
// in ZNAdvancedGenericExportWindowPresets.cpp. Main thread.
class ZNAdvancedGenericExportWindowController : public QDialog {
    Q_OBJECT
public:
    using Revealer = std::function<void(const QString& path)>;

    explicit ZNAdvancedGenericExportWindowController(QWidget* parent = nullptr);
    ~ZNAdvancedGenericExportWindowController() override;

    void setZnDocument(Document* document) { m_document = document; }
    void setRevealer(Revealer reveal) { m_reveal = std::move(reveal); }
    void setUserDefaults(UserDefaults* defaults) { m_defaults = defaults; }
    // Where presets are kept (tests); the application's support folder when not set.
    void setPresetFolder(const QString& folder) { m_presetFolder = folder; }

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

    // --- presets
    const std::vector<ZNAdvancedGenericExportPresetItem>& allPresets() const { return m_presets; }
    QComboBox* presetPopUp() const { return m_presetPopUp; }
    ZNAdvancedGenericExportOptions currentExportOptionsWithName(const QString& name) const;
    void selectPreset(int index);
    // Options naming languages the project lacks ask first: use the project's languages,
    // ignore the missing ones, or cancel.
    void applyPreset(const ZNAdvancedGenericExportOptions& options);
    // Saves the current options under name in the preset folder and picks them.
    bool addNewPreset(const QString& name);
    void removeSelectedPreset();
    // The current options replace the picked preset's file, under its name.
    bool updateSelectedPreset();
    // The current options, named after the file, to a file of the user's choice.
    void exportPreset();
    // Options from a file of the user's choice, applied; the preset list stays as it is.
    void importPreset();

    // --- columns
    // The preview header's menu: the clicked column's hide item (section -1: none clicked), a
    // toggle per column, the script and on-screen-note groups when more than one language is
    // chosen, and all columns. The caller owns it.
    QMenu* columnVisibilityMenu(int clickedSection);

private:
    static constexpr int kKindRole = Qt::UserRole + 1;
    static constexpr int kCodeRole = Qt::UserRole + 2;
    static ZNFilmedLineColumnType kindOf(const QListWidgetItem& item);
    // Fills the column list with the kinds, shown or not, and refreshes the preview.
    void setColumnEntries(const std::vector<std::pair<ZNFilmedLineColumnType, bool>>& entries);
    std::vector<std::pair<ZNFilmedLineColumnType, bool>> columnEntries() const;
    void setColumnsVisible(const std::function<bool(const ZNFilmedLineColumnType&)>& which, bool visible);
    // A column dragged in the preview's header, between positions among the shown columns.
    void moveShownColumn(int from, int to);
    // The current options under name, written whole to path; a failure is logged and shown.
    bool writePresetFile(const QString& path, const QString& name, const QString& failureTitle);
    void alert(const QString& title, const QString& message);
    // Update and Remove act on presets of files only.
    void updatePresetButtons();
    void rebuildColumns();
    void updateExportRows();
    void refreshPreviewColumns();
    void startExportTaskFor(const QString& path, ZNAdvancedExportFormat format);
    void loadPresets();
    QString presetFolder() const;
    void applyFilters(const ZNAdvancedGenericExportOptions& options);
    void applyColumns(const std::vector<ZNFilmedLineColumnType>& order,
                      const std::vector<ZNFilmedLineColumnType>& shown);
    UserDefaults& defaults() const;

    QPointer<Document> m_document;
    Revealer m_reveal;
    ScopedObserver m_forceCloseObserver;
    QString m_defaultLanguageCode;
    UserDefaults* m_defaults = nullptr;
    QString m_presetFolder;
    std::vector<ZNAdvancedGenericExportPresetItem> m_presets;
    QComboBox* m_presetPopUp = nullptr;
    QPushButton* m_updatePresetButton = nullptr;
    QPushButton* m_removePresetButton = nullptr;
    QListWidget* m_languages = nullptr;
    QListWidget* m_characters = nullptr;
    QListWidget* m_columns = nullptr;
    QComboBox* m_format = nullptr;
    QTableView* m_preview = nullptr;
    ZNFilmedLinePreviewModel* m_model = nullptr;
    // The preview's width of each column kind ("type|code") last shown, kept while it is hidden.
    QHash<QString, int> m_columnWidths;
};

} // namespace zn
