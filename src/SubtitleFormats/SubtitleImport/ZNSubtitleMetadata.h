#pragma once

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "GenericImport/Detector/ZNTimeStringDetector.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace zn {

struct ZNTTMLRoot;

// What a timed-text file says about itself: language, frame rate, drop frame, title, tick rate and
// the code pages of its text. Read from an EBU STL general block or a TTML root element.
class ZNSubtitleMetadata {
public:
    // Empty when the file names none (or one we do not know).
    QString originalLanguageCode;
    // Frames per second, the multiplier applied (30 × 1000/1001 gives 29.97); 0 when not given.
    float framerate = 0.0f;
    bool dropFrame = false;
    // The file says whether it counts drop frame (TTML's ttp:dropMode); else dropFrame is a guess.
    bool dropFrameGiven = false;
    // TTML's timeBase="smpte": clock times with frames are timecodes rather than media times.
    bool smpteTimeBase = false;
    // Ticks per second; 0 when not given.
    qint64 tickRate = 0;
    // The kind of the document's times, judged from one sample (TTML only); none for frame
    // timecodes. Each time is read by its own form (ZNTTMLTimeReader); this is shown only.
    std::optional<ZNTimeStringConverter> timeStringConverter;
    std::optional<QString> title;
    // iconv names: the code page of the STL general block, and the character code table of its
    // text fields.
    QByteArray stringEncoding = "UTF-8";
    QByteArray textEncoding = "ISO_6937";

    ZNFramesPerSecondOption framesPerSecondOption() const;
    QString description() const;
    // Bytes decoded with stringEncoding; undecodable bytes are left out.
    QString stringFromBytes(QByteArrayView bytes) const;

    // None for data shorter than a general block or without an STL disk format code.
    static std::optional<ZNSubtitleMetadata> metadataFromSTLData(QByteArrayView data);
    static ZNSubtitleMetadata metadataFromSMPTETTRoot(const ZNTTMLRoot& root);
    // EBU Tech 3264 language codes (two upper-case hexadecimal digits) → ISO 639-1.
    static const QHash<QString, QString>& STLLanguageTable();
};

// Bytes in a code page, the ones it cannot decode left out (ISO 6937 keeps a diacritic with the
// letter after it).
QString decodeLeniently(QByteArrayView bytes, const char* charset);

} // namespace zn
