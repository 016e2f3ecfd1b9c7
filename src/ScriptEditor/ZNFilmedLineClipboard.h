#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QVariantList>

namespace zn {

// The clipboard format of copied filmed lines: a JSON array of the lines' copy dictionaries
// (with their spoken lines and words), binary notes as base64 text.
inline constexpr const char* kZNFilmedLineClipboardType = "ZNFilmedLine";

// Limits of what is read back: any program can write the clipboard.
struct ZNFilmedLineClipboardLimits {
    qsizetype maxBytes = 64 * 1024 * 1024;
    qsizetype maxLines = 100000;
    qsizetype maxSpokenLinesPerLine = 256;
    qsizetype maxWordsPerSpokenLine = 20000;
};

QByteArray znEncodeFilmedLines(const QVariantList& dictionaries);

// The dictionaries, checked against the keys and value types the lines are made from: finite
// numbers, durations not negative, word fractions within [0, 1] and word ranges inside their
// spoken line's text. Anything else refuses the whole payload, naming the first fault.
Expected<QVariantList> znDecodeFilmedLines(const QByteArray& data, const ZNFilmedLineClipboardLimits& limits = {});

} // namespace zn
