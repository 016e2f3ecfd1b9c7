#pragma once

// What the files of the delimited-text import sheet share.

#include "GenericImport/IntermediateData/ZNScriptImportDataColumn.h"
#include "Common/Timecode/ZNFramesPerSecondOption.h"

#include <QList>
#include <QString>

#include <limits>

namespace zn::csvimportsheet {

using K = ZNImportColumnType;

inline const QString kSplitSentencesKey = QStringLiteral("sentence_slice_enabled");
inline const QString kExtractNotesKey = QStringLiteral("extract_note_enabled");
inline const QString kEnclosureIndexKey = QStringLiteral("note_enclosure_index");
inline const QString kAppendLinesKey = QStringLiteral("zn_import_append_lines");
inline const QString kAvoidOverlapKey = QStringLiteral("zn_avoid_overlap_lines_enabled");
inline const QString kAvoidOverlapMarginKey = QStringLiteral("zn_avoid_overlap_lines_margin");
inline const QString kEndTimeKey = QStringLiteral("zn_end_time_based_on_next_start");
inline const QString kEndTimePerCharacterKey = QStringLiteral("zn_end_time_based_on_next_start_per_char");

// The rate the detection and validation check frames against: none (no limit) below 1 fps.
inline double frameLimit(const QList<ZNFramesPerSecondOption>& options, int index)
{
    const float rate = index >= 0 && index < options.size() ? options[index].frameRate() : 0.0f;
    return rate <= 1.0f ? std::numeric_limits<double>::max() : double(rate);
}

} // namespace zn::csvimportsheet
