#pragma once

#include <QString>

#include <optional>

namespace zn {

// Takes the on-screen notes enclosed in a dialogue text (brackets and the like, as the user set
// them up) out of it. The tabular import's note detectors provide one; the paste asks for it
// through this interface because they build above the editor.
class ZNNoteExtracting {
public:
    virtual ~ZNNoteExtracting() = default;

    struct Result {
        QString text;               // the text without its enclosed notes
        std::optional<QString> note; // the notes with their enclosures, in text order, joined by a space
    };
    virtual Result extractNotes(const QString& text) const = 0;
};

} // namespace zn
