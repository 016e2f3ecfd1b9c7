#pragma once

#include "MainWindow/ZNCharacterProgressItem.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QTableWidget;

namespace zn {

class Document;
class ZNWorkflowManager;

// The sheet on which the user picks the characters of a recording session.
class ZNCharacterRecordingSessionStartWindowController : public QDialog {
public:
    enum Answer { Cancel = 0, Start = 1, End = -1000 };

    ZNCharacterRecordingSessionStartWindowController(ZNWorkflowManager& manager, QWidget* parent);

    // One row per character of the project, by name.
    const std::vector<ZNCharacterProgressItem>& characters() const { return m_items; }
    QTableWidget* table() const { return m_table; }
    // The characters of the selected rows in the order shown; none without a selection.
    std::optional<std::vector<ZNCharacter*>> selectedCharacters() const;

    void startCharacterRecordingSession() { done(Start); }
    void endCharacterRecordingSession() { done(End); }
    void cancelCharacterRecordingSession() { done(Cancel); }

private:
    ZNWorkflowManager& m_manager;
    std::vector<ZNCharacterProgressItem> m_items;
    QTableWidget* m_table = nullptr;
};

// A document's recording-session workflow: the sheet that picks the characters, and the filter
// it sets on the script. One per document. Main thread.
class ZNWorkflowManager {
public:
    // Filters the character editor to the characters; none shows every character.
    using CharacterFilter = std::function<void(const std::optional<std::vector<ZNCharacter*>>&)>;

    ZNWorkflowManager(Document& document, QWidget* windowForSheet, CharacterFilter filter = {});
    ~ZNWorkflowManager();

    Document& znDocument() const { return m_document; }
    void setCharacterFilter(CharacterFilter filter) { m_filter = std::move(filter); }
    void showCharacterRecordingSessionStartSheet();
    void startCharacterRecordingSessionFor(const std::optional<std::vector<ZNCharacter*>>& characters);
    ZNCharacterRecordingSessionStartWindowController* characterRecordingSessionStartWindowController() const
    {
        return m_sheet;
    }

private:
    Document& m_document;
    QPointer<QWidget> m_windowForSheet;
    CharacterFilter m_filter;
    QPointer<ZNCharacterRecordingSessionStartWindowController> m_sheet;
};

} // namespace zn
