/*
 * Takes notes out of pasted text by the enclosures kept in the user defaults, and opens the editor
 * in which the user changes them. The paste asks the provider for an extractor or for the editor;
 * the editor hands its choice back through the callback as a new extractor. One editor at most is
 * kept at a time, and opening it again reuses it as long as the button sits in the same window.
 */
#include "GenericImport/UI/ZNNoteStringDetectorPasteNotes.h"

#include "GenericImport/Detector/ZNNoteStringDetectorItem.h"
#include "GenericImport/UI/ZNNoteStringDetectorConfigViewController.h"
#include "Platform/UserDefaults.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zn {

ZNNoteExtracting::Result ZNNoteStringDetectorGroupExtractor::extractNotes(const QString& text) const
{
    ZNNotesDict notes;
    Result result;
    result.text = m_group.processedStringFrom(text, &notes).trimmed();
    // Without a match the note keeps its default value, and the text still comes back trimmed.
    if (!notes.empty())
        result.note = ZNNoteStringDetector::noteFromNotesDict(&notes);
    return result;
}

ZNNoteStringDetectorPasteNotes::~ZNNoteStringDetectorPasteNotes() = default;

ZNNoteStringDetectorConfigViewController* ZNNoteStringDetectorPasteNotes::editor() const
{
    return m_editor.data();
}

std::shared_ptr<const ZNNoteExtracting> ZNNoteStringDetectorPasteNotes::lastUsedNoteExtractor() const
{
    // Built anew on each call, so enclosures changed in the defaults count from the next call on.
    return std::make_shared<ZNNoteStringDetectorGroupExtractor>(
        ZNNoteStringDetectorItemList::lastUsedNoteStringDetectors(m_defaults));
}

void ZNNoteStringDetectorPasteNotes::openNoteExtractorEditor(QWidget* button, const QString& previewText, Chosen chosen)
{
    QWidget* window = button ? button->window() : nullptr;
    // Deleting the editor also clears the QPointer, so the next test makes a new one under the
    // right window.
    if (m_editor && m_editor->parentWidget() != window)
        delete m_editor.data();
    if (!m_editor)
        m_editor = new ZNNoteStringDetectorConfigViewController(m_defaults, window);
    // The editor closes on its own when the user clicks outside; that also reports its choice.
    m_editor->setTarget([chosen = std::move(chosen)](const ZNNoteStringDetectorGroup& group) {
        if (chosen)
            chosen(std::make_shared<ZNNoteStringDetectorGroupExtractor>(group));
    });
    m_editor->model().setItems(ZNNoteStringDetectorItemList::lastUsedItems(m_defaults));
    m_editor->setPreviewString(previewText);
    m_editor->showAt(button);
    // Whole on the screen: above the button when there is no room below it.
    if (const QScreen* screen = button ? button->screen() : nullptr) {
        const QRect room = screen->availableGeometry();
        QRect frame = m_editor->frameGeometry();
        if (frame.bottom() > room.bottom())
            frame.moveBottom(std::min(room.bottom(), button->mapToGlobal(QPoint(0, 0)).y()));
        // Comes after the move above the button, so a frame taller than the room keeps its top
        // visible and runs over at the bottom.
        frame.moveTop(std::max(frame.top(), room.top()));
        m_editor->move(frame.topLeft());
    }
}

void ZNNoteStringDetectorPasteNotes::registerProvider()
{
    providePart(kZNNoteExtractorProvider, std::make_shared<ZNNoteStringDetectorPasteNotes>(UserDefaults::standard()));
}

} // namespace zn
