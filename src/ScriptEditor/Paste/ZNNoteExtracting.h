#pragma once

#include "Platform/PartRegistry.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zn {

// Takes the on-screen notes enclosed in a dialogue text (brackets and the like, as the user set
// them up) out of it. The tabular import's note detectors provide one; the paste asks for it
// through this interface because they build above the editor.
class ZNNoteExtracting {
public:
    virtual ~ZNNoteExtracting() = default;

    struct Result {
        QString text; // the text without its enclosed notes
        std::optional<QString> note; // the notes with their enclosures, in text order, joined by a space
    };
    virtual Result extractNotes(const QString& text) const = 0;
    // The enclosures, as the sheet shows them beside its option ("(), []").
    virtual QString description() const { return {}; }
};

// The enclosures the user last chose and their editor. The tabular import registers the one
// the application uses at start-up; none: the paste extracts no notes and has no editor.
class ZNNoteExtractorProvider {
public:
    using Chosen = std::function<void(std::shared_ptr<const ZNNoteExtracting>)>;

    virtual ~ZNNoteExtractorProvider() = default;
    virtual std::shared_ptr<const ZNNoteExtracting> lastUsedNoteExtractor() const = 0;
    // Opens the enclosure editor under the button with previewText as its sample; chosen gets the
    // edited enclosures when the editor closes, however it closes.
    virtual void openNoteExtractorEditor(QWidget* button, const QString& previewText, Chosen chosen) = 0;

    // The one provided for kZNNoteExtractorProvider, or none.
    static ZNNoteExtractorProvider* shared();
};

inline constexpr PartKey<std::shared_ptr<ZNNoteExtractorProvider>> kZNNoteExtractorProvider{"noteExtractorProvider"};

} // namespace zn
