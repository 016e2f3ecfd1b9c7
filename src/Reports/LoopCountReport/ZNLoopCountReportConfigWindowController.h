#pragma once

#include "Platform/NotificationCenter.h"
#include "Reports/LoopCountReport/ZNLoopCountReportExporter.h"

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <limits>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace zn {

class Document;

// One row of the sheet's scene or character list.
struct ZNLoopCountReportConfigItem {
    bool selected = true;
    QString name;
    QString representedObject; // a scene's uuid, a character's name
    double order = 0.0;
};

// The loop count report's sheet over the document window: the counted language, the scenes and
// characters, the formats and the options. Each chosen format in turn asks for a file and is
// exported; the sheet stays open until the user closes it. Main thread.
class ZNLoopCountReportConfigWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr qsizetype kNotFound = std::numeric_limits<qsizetype>::max();

    explicit ZNLoopCountReportConfigWindowController(QWidget* parent = nullptr);
    ~ZNLoopCountReportConfigWindowController() override;

    Document* znDocument() const { return m_document; }
    void setZnDocument(Document* document) { m_document = document; }
    // Fills the lists from the project, sets every option to its default and follows the
    // document's force-close notification.
    void setup();
    // Shows the sheet window-modally over the document's window.
    void beginSheet();
    void closeLoopCountReportConfigSheet();

    QStringList exportSceneUUIDs() const;
    QStringList exportCharacterNames() const;
    std::optional<QString> exportLanguageCode() const;
    // The first use deselects every item, the next selects them all, and so on.
    void toggleSceneSelections();
    void toggleCharacterSelections();
    void startExport();

    const std::vector<ZNLoopCountReportConfigItem>& scenes() const { return m_scenes; }
    const std::vector<ZNLoopCountReportConfigItem>& characters() const { return m_characters; }
    void setSceneSelected(std::size_t index, bool selected);
    void setCharacterSelected(std::size_t index, bool selected);
    qsizetype selectedLanguageIndex() const { return m_selectedLanguageIndex; }
    void setSelectedLanguageIndex(qsizetype index);
    bool shouldEnableIncludeHeaderForTXTCSVCheckBox() const { return exportCSV || exportTXT; }
    ZNLoopCountReportExporter* exporter() const { return m_exporter.get(); }

    // The options, as the check boxes show them (set them through setOption to update the boxes).
    bool includeLines = false;
    bool exportHTML = false;
    bool exportCSV = true;
    bool exportTXT = false;
    bool skipGaps = true;
    bool useReel = true;
    bool includeHeaderForTXTCSV = true;
    ZNLoopCountReportOptions options;
    QString delimiterForCSV = QStringLiteral(",");
    void setOption(bool ZNLoopCountReportConfigWindowController::*option, bool on);
    void setReportOption(bool ZNLoopCountReportOptions::*option, bool on);

    QComboBox* languagePopUp() const { return m_languagePopUp; }
    QListWidget* sceneList() const { return m_sceneList; }
    QListWidget* characterList() const { return m_characterList; }
    QCheckBox* includeHeaderCheckBox() const { return m_includeHeaderBox; }

private:
    void buildLayout();
    void populateLanguages();
    void populateScenes();
    void populateCharacters();
    void refreshControls();

    QPointer<Document> m_document;
    std::unique_ptr<ZNLoopCountReportExporter> m_exporter;
    ScopedObserver m_forceCloseObserver;
    qsizetype m_selectedLanguageIndex = kNotFound;
    std::vector<QString> m_languageCodes; // the languages by code
    std::vector<ZNLoopCountReportConfigItem> m_scenes;
    std::vector<ZNLoopCountReportConfigItem> m_characters; // by order
    bool m_selectAllScenes = false;
    bool m_selectAllCharacters = false;
    bool m_refreshing = false;

    QComboBox* m_languagePopUp = nullptr;
    QListWidget* m_sceneList = nullptr;
    QListWidget* m_characterList = nullptr;
    QCheckBox* m_includeHeaderBox = nullptr;
    std::vector<std::pair<QCheckBox*, bool ZNLoopCountReportConfigWindowController::*>> m_boxes;
    std::vector<std::pair<QCheckBox*, bool ZNLoopCountReportOptions::*>> m_reportBoxes;
};

} // namespace zn
