#pragma once

#include "GenericImport/Detector/ZNNoteStringDetector.h"
#include "ScriptEditor/Paste/ZNNoteExtracting.h"

#include <QPointer>

namespace zn {

class UserDefaults;
class ZNNoteStringDetectorConfigViewController;

// A group of note enclosures as the script editor's paste takes notes out of a dialogue.
class ZNNoteStringDetectorGroupExtractor final : public ZNNoteExtracting {
public:
    explicit ZNNoteStringDetectorGroupExtractor(ZNNoteStringDetectorGroup group) : m_group(std::move(group)) { }

    Result extractNotes(const QString& text) const override;
    QString description() const override { return m_group.description(); }
    const ZNNoteStringDetectorGroup& group() const { return m_group; }

private:
    ZNNoteStringDetectorGroup m_group;
};

// The enclosures the user keeps in the defaults, shared with the tabular import, and the
// import's enclosure editor opened from the paste sheet.
class ZNNoteStringDetectorPasteNotes final : public ZNNoteExtractorProvider {
public:
    explicit ZNNoteStringDetectorPasteNotes(UserDefaults& defaults) : m_defaults(defaults) { }
    ~ZNNoteStringDetectorPasteNotes() override;

    std::shared_ptr<const ZNNoteExtracting> lastUsedNoteExtractor() const override;
    void openNoteExtractorEditor(QWidget* button, const QString& previewText, Chosen chosen) override;
    ZNNoteStringDetectorConfigViewController* editor() const;

    // The application registers the provider once, at start-up.
    static void registerProvider();

private:
    UserDefaults& m_defaults;
    // Made on first use, a child of the window of the button that opened it.
    QPointer<ZNNoteStringDetectorConfigViewController> m_editor;
};

} // namespace zn
