#pragma once

#include "ScriptEditor/Paste/ZNAdvancedPastePreview.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;

namespace zn {

class ZNAdvancedPastePreviewModel;
class ZNNoteExtracting;
class ZNNoteExtractorProvider;

// What the paste sheet asks of the script edit controller that opens it.
class ZNAdvancedPasteHost {
public:
    virtual ~ZNAdvancedPasteHost() = default;
    virtual ZNScene* currentScene() const = 0;
    virtual double currentTime() const = 0;
    // The clipboard's plain text unless the host knows better.
    virtual QString pasteboardPlainText() const;
    virtual bool shouldAutomaticAlignNewLineWithAudioBlock() const { return false; }
    virtual std::optional<std::pair<double, double>> suggestedStartTimeAndDuration(double /*time*/) const
    {
        return std::nullopt;
    }
    // The note enclosures and their editor: the application's, unless the host knows better.
    virtual ZNNoteExtractorProvider* noteExtractorProvider() const;
    // The note enclosures the user last chose, none when there is no provider.
    virtual std::shared_ptr<const ZNNoteExtracting> lastUsedNoteExtractor() const;
};

// The sheet that previews how plain text from the clipboard lands in the current scene and
// lets the user choose insert or replace, the language, sentence splitting and note
// extraction. It changes nothing in the project: after code 1 the host pastes pastedText()
// with the choices. Window-modal; kept by its host and prepared again for every showing.
class ZNAdvancedPasteWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNAdvancedPasteWindowController(QWidget* parent = nullptr);
    ~ZNAdvancedPasteWindowController() override;

    void prepareWithScriptEditController(ZNAdvancedPasteHost* host);

    // The text the preview was built from: what the paste must use, even if the clipboard
    // changed while the sheet was open.
    const QString& pastedText() const { return m_pastedText; }
    ZNScene* currentScene() const { return m_scene; }
    double pastingTime() const { return m_preview.pastingTime; }
    quint64 pastingRow() const { return m_pastingRow; }
    const QString& defaultCharacterName() const { return m_preview.defaultCharacterName; }
    const std::vector<ZNLanguage*>& languages() const { return m_preview.languages; }
    ZNLanguage* selectedLanguage() const;
    void setSelectedLanguageIndex(int index);
    const ZNPasteRows& pastingLineData() const { return m_pastingLineData; }
    const ZNPasteRows& sentenceSplittedPastingLineData() const { return m_splitLineData; }
    bool splitSentencesEnabled() const { return m_splitSentencesEnabled; }
    bool shouldSplitSentences() const { return m_shouldSplitSentences; }
    void setShouldSplitSentences(bool split);
    bool shouldExtractOnScreenNotes() const { return m_shouldExtractNotes; }
    void setShouldExtractOnScreenNotes(bool extract);
    std::shared_ptr<const ZNNoteExtracting> noteStringDetectorGroup() const { return m_noteExtractor; }
    void updateNoteStringDetectorGroup(std::shared_ptr<const ZNNoteExtracting> group);
    QString extractNoteOptions() const;
    qint64 selectedEnclosureIndex() const { return m_selectedEnclosureIndex; }
    // The enclosure editor under the sheet's button, previewing the pasted rows; its choice
    // rebuilds the preview.
    void openNoteExtractorPopOver();
    // The pasted rows as read: components joined by a TAB, rows by a line feed.
    QString pasteLineDataString() const;
    bool replacingMode() const { return m_replacingMode; }
    void setReplacingMode(bool replace);
    const std::vector<ZNAdvancedPastePreviewRow>& lines() const { return m_lines; }

    void confirmPaste();
    void cancelPaste();

    QTableView* previewTableView() const { return m_table; }
    QCheckBox* splitCheckBox() const { return m_splitBox; }
    QPushButton* enclosureEditorButton() const { return m_enclosureButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildTableData();
    void sizeLanguageColumns();
    void configTableColumns();
    void scrollToShowPastingRows();
    void syncControls();

    ZNAdvancedPasteHost* m_host = nullptr;
    ZNScene* m_scene = nullptr;
    QString m_pastedText;
    ZNAdvancedPastePreview m_preview;
    ZNPasteRows m_pastingLineData;
    ZNPasteRows m_splitLineData;
    quint64 m_pastingRow = 0;
    bool m_splitSentencesEnabled = false;
    bool m_shouldSplitSentences = false;
    bool m_shouldExtractNotes = false;
    bool m_replacingMode = false;
    qint64 m_selectedEnclosureIndex = 1;
    std::shared_ptr<const ZNNoteExtracting> m_noteExtractor;
    std::vector<ZNAdvancedPastePreviewRow> m_lines;

    ZNAdvancedPastePreviewModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QRadioButton* m_insertButton = nullptr;
    QRadioButton* m_replaceButton = nullptr;
    QComboBox* m_languageMenu = nullptr;
    QCheckBox* m_splitBox = nullptr;
    QCheckBox* m_notesBox = nullptr;
    QLabel* m_notesLabel = nullptr;
    QComboBox* m_enclosureMenu = nullptr;
    QPushButton* m_enclosureButton = nullptr;
    bool m_syncing = false;
};

} // namespace zn
