#pragma once

#include "Common/MarkDown/ZNStyledText.h"

#include <QByteArray>

#include <optional>

namespace zn {

// The stored form of a note: a styled text as compact JSON (text, then its runs with font,
// underline and colours). Reading checks everything and answers nothing for bytes that are not
// such an archive.
class ZNNoteArchive {
public:
    static QByteArray archive(const ZNStyledText& text);
    static std::optional<ZNStyledText> unarchive(const QByteArray& bytes);
};

} // namespace zn
