/*
 * Builds two-row dialogue in four subtitle formats, as bytes held in memory. Each builder fills a
 * function-local static on its first call and returns a reference to it, so a caller pays for the
 * making once and the bytes stay valid for later calls. The SubRip and TTML builders share one
 * time formatter, while STL and TTAL work out their times from the item index.
 */
#pragma once

// Subtitle files of 10,000 cues, blocks, paragraphs or events, made once per run: two-row
// dialogue two seconds apart, one character, scenes of 100 where the format has them.

#include "SubtitleFormats/STLBuilder.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace zn::bench {

constexpr int kItems = 10000;

// Hours are not wrapped: 3,723,004 ms gives 01:02:03,004, and the last cue ends at 05:33:19,500.
inline QString srtTime(int ms)
{
    return QString::asprintf("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

inline const QByteArray& subRipFile()
{
    static const QByteArray bytes = [] {
        QString text;
        for (int i = 0; i < kItems; ++i)
            text += QStringLiteral("%1\n%2 --> %3\n- Where were you last night?\n- Out.\n\n")
                        .arg(i + 1)
                        .arg(srtTime(i * 2000), srtTime(i * 2000 + 1500));
        return text.toUtf8();
    }();
    return bytes;
}

inline const QByteArray& stlFile()
{
    static const QByteArray bytes = [] {
        test::STLBuilder builder;
        for (int i = 0; i < kItems; ++i) {
            const int s = i * 2;
            // i / 100 stays within 0 to 99 and so fits the byte. The hex escape in the text ends
            // because l is no hex digit; a second row starting with a to f would be read into it.
            builder.blocks.push_back({std::uint8_t(i / 100),
                                      0xFF,
                                      0,
                                      {std::uint8_t(s / 3600), std::uint8_t(s / 60 % 60), std::uint8_t(s % 60), 0},
                                      {std::uint8_t(s / 3600), std::uint8_t(s / 60 % 60), std::uint8_t(s % 60), 20},
                                      "Where were you\x8Alast night?"});
        }
        return builder.bytes();
    }();
    return bytes;
}

inline const QByteArray& ttmlFile()
{
    static const QByteArray bytes = [] {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\" "
                         "xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\" xml:lang=\"en\"><head/><body>";
        for (int i = 0; i < kItems; ++i) {
            // Item 0 only opens a div; items 100, 200 and so on also close the one before, and the
            // return closes the last.
            if (i % 100 == 0)
                xml += i ? "</div><div>" : "<div>";
            xml += "<p begin=\"" + srtTime(i * 2000).replace(u',', u'.').toLatin1() + "\" end=\"" +
                   srtTime(i * 2000 + 1500).replace(u',', u'.').toLatin1() +
                   "\" ttm:agent=\"c1\"><span>Where were you</span><br/><span>last night?</span></p>\n";
        }
        return xml + "</div></body></tt>\n";
    }();
    return bytes;
}

inline const QByteArray& ttalFile()
{
    static const QByteArray bytes = [] {
        QJsonObject events;
        for (int i = 0; i < kItems; ++i)
            events.insert(QStringLiteral("e%1").arg(i), QJsonObject{{"start", i * 50},
                                                                    {"end", i * 50 + 40},
                                                                    {"characterId", "c"},
                                                                    {"txt", "Where were you last night?"}});
        return QJsonDocument(
                   QJsonObject{{"meta", QJsonObject{{"fps", "FPS_2500"}, {"lang", "en"}}}, {"events", events}})
            .toJson();
    }();
    return bytes;
}

} // namespace zn::bench
