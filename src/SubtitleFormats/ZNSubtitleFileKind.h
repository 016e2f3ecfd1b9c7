#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zn {

// What a subtitle or timed-text file looks like from its head, so that an import that cannot
// read it can say so and point to the one that does.
enum class ZNSubtitleFileKind { Unknown, SubRip, TimedText, WebVTT, SubStationAlpha, MicroDVD, SubViewer, SCC };

ZNSubtitleFileKind subtitleFileKind(QByteArrayView bytes);
ZNSubtitleFileKind subtitleFileKindOfText(QStringView text);

// A sentence to follow an import's refusal: what the file looks like and which import reads it
// ("File ▸ Import ▸ SubRip…"), or that none does. Empty for Unknown.
QString subtitleFileKindAdvice(ZNSubtitleFileKind kind);

} // namespace zn
