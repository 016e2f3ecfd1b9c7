#pragma once

#include "Platform/NotificationCenter.h"
#include "Reports/AdvancedReport/ZNAdvancedReportExporter.h"
#include "Reports/AdvancedReport/ZNAdvancedReportPresetList.h"
#include "Reports/AdvancedReport/ZNReportColumnChooser.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QColumnView;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStandardItemModel;
class QTabWidget;
class QTableWidget;

namespace zn {

class Document;
class UserDefaults;

// The report builder sheet over the document window: the preset list, the column chooser and
// sort keys, the header, logo and footer, the formats, and the export of the report in every
// chosen format one after the other. Main thread.
class ZNAdvancedReportBuilderWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNAdvancedReportBuilderWindowController(QWidget* parent = nullptr);
    ~ZNAdvancedReportBuilderWindowController() override;

    Document* znDocument() const { return m_document; }
    void setZnDocument(Document* document) { m_document = document; }
    // The defaults that remember the selected preset; the standard ones when not set.
    void setUserDefaults(UserDefaults* defaults) { m_defaults = defaults; }
    // Where the application's and the user's presets lie (tests); the user folder is made when
    // missing.
    void setPresetFolders(const QString& predefined, const QString& user);

    // Builds the catalogue, reads the presets, selects the remembered one and follows the
    // document's force-close notification.
    void setup();
    void beginSheet();
    // Saves the user's presets, remembers the selection and closes the sheet.
    void closeAdvancedReportBuilderWindow();

    // --- presets
    ZNAdvancedReportPresetList& presets() { return m_presets; }
    std::optional<std::size_t> selectedPresetIndex() const;
    ZNAdvancedReportBuildSetting* selectedPreset();
    void selectPreset(std::size_t index);
    // The add popover's name, confirmed: a new preset with the selected one's settings.
    void addNewPreset(const QString& name);
    void removeSelectedPreset();
    void revertCurrentBuiltInPreset();
    void importPreset();
    void exportPreset();

    // --- columns and sort keys
    ZNReportColumnChooser& chooser() { return m_chooser; }
    // A double click on a catalogue row (field -1: the category itself).
    void doubleClickCatalogue(int category, int field);
    void selectAllColumns();
    void removeAllColumns();
    void changeSortOrderPopUp();

    // --- header, logo, export
    void appendExtraInfo(const QString& text);
    void addNumberOfScenesLine();
    void addNumberOfCharactersLine();
    void addDurationOfProjectLine();
    void addFramerateLine();
    void resetReportImage();
    void changeReportImage();
    void startExport();
    ZNAdvancedReportExporter& exporter() { return m_exporter; }

    QColumnView* categoryBrowser() const { return m_browser; }
    QTableWidget* categoryFieldTableView() const { return m_table; }
    QComboBox* sortKeyPopUp(int index) const { return m_sortPopUps[index]; }
    QListWidget* presetList() const { return m_presetList; }
    QPlainTextEdit* extraInfoTextView() const { return m_extraInfo; }
    QLabel* logoView() const { return m_logo; }

private:
    void buildLayout();
    QWidget* buildColumnsTab();
    QWidget* buildHeaderTab();
    QWidget* buildOutputTab();
    void updateUIForSelectedPreset();
    void reloadPresetList();
    void reloadBrowser();
    void reloadTable();
    void updateSortDescriptorEditUI();
    void refreshSettingControls();
    void handOverColumns();
    void scheduleMissingLanguageAlert();
    void handleMissingLanguage();
    void alert(const ZNPresetAlert& message);
    void alertLater(const ZNPresetAlert& message);
    QString currentDefaultLanguageName() const;
    QString userPresetFolder() const;
    UserDefaults& defaults() const;

    QPointer<Document> m_document;
    UserDefaults* m_defaults = nullptr;
    QString m_predefinedFolder;
    QString m_userFolder;
    bool m_foldersSet = false;
    ZNAdvancedReportPresetList m_presets;
    ZNReportColumnChooser m_chooser;
    ZNAdvancedReportExporter m_exporter;
    ScopedObserver m_forceCloseObserver;
    bool m_missingLanguageAlertPending = false;
    bool m_refreshing = false;

    QListWidget* m_presetList = nullptr;
    QFrame* m_addPresetPopover = nullptr;
    QLineEdit* m_presetNameTextField = nullptr;
    QTabWidget* m_mainTabView = nullptr;
    QColumnView* m_browser = nullptr;
    QStandardItemModel* m_browserModel = nullptr;
    QTableWidget* m_table = nullptr;
    QComboBox* m_sortPopUps[3] = {};
    QPlainTextEdit* m_extraInfo = nullptr;
    QLabel* m_logo = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_subTitle = nullptr;
    QLineEdit* m_footerFields[3] = {};
    QLineEdit* m_delimiter = nullptr;
    std::vector<std::pair<QCheckBox*, bool ZNAdvancedReportBuildSetting::*>> m_boxes;
};

} // namespace zn
