#pragma once

#include "Platform/PartRegistry.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace zn {

class UserDefaults;
class ZNControlledDocument;
class ZNLanguage;

// What the export sheets start: the document's project-data export tasks.
class ZNProjectDataExporter {
public:
    virtual ~ZNProjectDataExporter() = default;
    // The export of the format at formatIndex (ZNDataExportWindowController's table) to path,
    // revealed in the file manager when done.
    virtual void startExport(int formatIndex, const QString& path, bool includeLanguages, bool includeMediaFiles) = 0;
    // The JSON export restricted to the given languages (codes in the check list's order).
    virtual void startFilteredExport(const QString& path, const QStringList& languageCodes) = 0;
    // Whether the format at formatIndex can be written; the others are not offered.
    virtual bool canExportFormat(int) const { return true; }
};

// The project-data exports of a project: the sheet with the format to choose, the sheet with the
// text list for conforming fixed, the JSON for the Ooona tool without a sheet, and the sheet of
// languages. One sheet of each kind per document window, keeping its options between uses.
enum class ZNProjectDataExport { Chosen, ForConforming, ForOoona, SelectedLanguages };
void znStartProjectDataExport(ZNControlledDocument& document, ZNProjectDataExport kind, UserDefaults& defaults);
bool znCanStartProjectDataExport(ZNControlledDocument& document, ZNProjectDataExport kind);

// The export sheet: a format (JSON, or the text list for the conforming tool), whether languages
// and media files are included, then a save panel, then the export task. Kept per document; it
// keeps its options between uses.
class ZNDataExportWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNDataExportWindowController(ZNControlledDocument* document, ZNProjectDataExporter* exporter,
                                          UserDefaults& defaults, QWidget* parent = nullptr);

    // The format table, index-aligned.
    static QStringList exportableFormatList(); // "JSON", "Text for Conforming"
    static QStringList extensions(); // "json", "txt"
    // Whether the format writes what the include boxes choose (only the JSON does).
    static bool formatUsesIncludeOptions(int index);

    // Selects the format of the extension (JSON when it is not in the table) and fixes it.
    void selectExportFormatByExtension(const QString& extension);
    int indexOfSelectedExportableFormat() const { return m_index; }
    void setIndexOfSelectedExportableFormat(int index);
    bool exportFormatSpecified() const { return m_formatSpecified; }
    void setFilenamePrefix(const QString& prefix) { m_prefix = prefix; }
    void setIncludeLanguages(bool include);
    void setIncludeMediaFiles(bool include);
    bool includeLanguages() const { return m_includeLanguages; }
    bool includeMediaFiles() const { return m_includeMediaFiles; }
    QString exportFileURL() const { return m_exportFileURL; }

    // Shows the sheet on the document's window; OK starts the export.
    void showSheet();
    void confirmExportData();
    void cancelExportData();
    // On the next turn: the save panel, then (0.3 s after it closed) the task.
    void startExportDocument();

private:
    void windowDidLoad();
    void doExportDocument();
    void startExportDocumentTask();
    void syncControls();

    QPointer<ZNControlledDocument> m_document;
    ZNProjectDataExporter* m_exporter;
    UserDefaults& m_defaults;
    QComboBox* m_formats = nullptr;
    QCheckBox* m_languages = nullptr;
    QCheckBox* m_media = nullptr;
    QString m_prefix;
    QString m_exportFileURL;
    int m_index = 0;
    bool m_includeLanguages = true;
    bool m_includeMediaFiles = true;
    bool m_formatSpecified = false;
    bool m_loaded = false;
};

// The language sheet: the project exported as JSON restricted to the ticked languages.
// The list of project languages with tick boxes that the language export sheet embeds. The
// script editor registers its full check list at start-up; a plain list stands in without it.
class ZNLanguageCheckList {
public:
    using Maker = std::function<std::unique_ptr<ZNLanguageCheckList>(QWidget* parent)>;
    virtual ~ZNLanguageCheckList() = default;
    virtual QWidget* widget() = 0;
    virtual void setLanguages(const std::vector<ZNLanguage*>& languages, const std::vector<ZNLanguage*>& ticked) = 0;
    virtual std::vector<ZNLanguage*> tickedLanguages() const = 0;
    virtual void setTicked(ZNLanguage* language, bool ticked) = 0;
    // Called after every change the user makes.
    virtual void setTicksDidChange(std::function<void()> changed) = 0;

    static std::unique_ptr<ZNLanguageCheckList> make(QWidget* parent);
};
inline constexpr PartKey<ZNLanguageCheckList::Maker> kZNLanguageCheckListMaker{"languageCheckList"};

class ZNSelectedLanaugeDataExportWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNSelectedLanaugeDataExportWindowController(ZNProjectDataExporter* exporter, QWidget* parent = nullptr);

    // Loads the project's languages (by name, then code) with the default language ticked.
    void setZnDocument(ZNControlledDocument* document);
    void loadLanaugeSelection();
    QStringList tickedLanguageCodes() const;
    void setLanguageTicked(const QString& code, bool ticked);
    bool canExport() const { return m_canExport; }

    void startSelectedLanguageDataExport();
    void confirmExport();
    void cancelExport();

private:
    void selecteExportFilePathFor(const QStringList& codes);
    void doStartExportFor(const QStringList& codes);
    void languageSelectionDidChange();

    QPointer<ZNControlledDocument> m_document;
    ZNProjectDataExporter* m_exporter;
    std::unique_ptr<ZNLanguageCheckList> m_list;
    std::vector<ZNLanguage*> m_languages;
    QPushButton* m_export = nullptr;
    QString m_exportFileURL;
    bool m_canExport = false;
};

} // namespace zn
