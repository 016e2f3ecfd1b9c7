/*
 * Turns a plain description of a project into the bytes of a project file. A test fills in a
 * ZN1File, and writeZN1() walks it in file order, through header, characters, scenes with their
 * lines and words, then filler and closing settings, appending each value through a ZN1Writer. The
 * version chooses which fields are written and how wide some are. Counts and references are not
 * checked, so inconsistent files can be made as well.
 */
#pragma once

// Writes first-generation project files for tests and the fuzz corpus: big-endian, field by field.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace zn::test {

// Only ever appends, so the size of bytes is also the offset of the next field.
struct ZN1Writer {
    QByteArray bytes;

    void int32(qint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        bytes.append(b, 4);
    }
    // Sends the bit pattern through int32() to get the same byte order: 1.0 becomes 3F 80 00 00.
    void float32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        int32(qint32(bits));
    }
    void float64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToBigEndian(bits, b);
        bytes.append(b, 8);
    }
    // No text writes a count of 0; littleEndian adds the byte-order mark and swaps.
    void string(const std::optional<QString>& text, bool littleEndian = false)
    {
        if (!text) {
            int32(0);
            return;
        }
        QByteArray utf16;
        if (littleEndian)
            utf16.append("\xFF\xFE", 2);
        for (QChar c : *text) {
            char b[2];
            if (littleEndian)
                qToLittleEndian(c.unicode(), b);
            else
                qToBigEndian(c.unicode(), b);
            utf16.append(b, 2);
        }
        // The count is in bytes, not characters, and includes the mark: "AB" gives 4 in big-endian
        // and 6 in little-endian. An empty big-endian text therefore looks just like no text.
        int32(qint32(utf16.size()));
        bytes.append(utf16);
    }
};

// rgba has no default, so set it for each character; active reaches the file only from version 4
// on.
struct ZN1Character {
    QString name;
    std::array<float, 4> rgba;
    bool active = true;
};

struct ZN1Word {
    qint32 location;
    qint32 length;
    double position;
};

struct ZN1Spoken {
    QString text;
    std::vector<ZN1Word> words;
};

// completed and note are written from version 6 on. Only language slots 0 to 15 are looked up, so
// a record under another key is left out.
struct ZN1Line {
    double offset = 0;
    qint32 character = 0;
    double duration = 1;
    bool completed = true;
    std::optional<QString> note;
    std::map<int, ZN1Spoken> languageSlots; // language slot -> record
};

struct ZN1Scene {
    double start = 0;
    std::optional<QString> text;
    std::optional<QString> note;
    std::vector<qint32> characters;
    std::vector<double> altitudes;
    std::vector<ZN1Line> lines;
};

// The layout changes at versions 4, 5, 6 and 7; the default, 8, is laid out like 7.
struct ZN1File {
    qint32 version = 8;
    QString projectPath = QStringLiteral("/Users/old/Old Project.zn1");
    std::optional<QString> moviePath;
    qint32 defaultLanguage = 41;
    std::vector<qint32> otherLanguages;
    // Setting this makes the stored count disagree with the list, as in a damaged file.
    std::optional<qint32> otherLanguageCount; // the list's size unless set
    std::vector<ZN1Character> characters;
    std::vector<ZN1Scene> scenes;
    double startTimeOffset = 0;
    bool linesLocked = false;
    double frameRate = 25;
    bool ninetySeven = false;
    bool dropFrame = false;
    bool feetAndFrames = false;
};

// recordsEnd: where the scene records end (the waveform data follows).
inline QByteArray writeZN1(const ZN1File& f, qsizetype* recordsEnd = nullptr)
{
    ZN1Writer w;
    w.int32(f.version);
    w.int32(0);
    w.string(f.projectPath);
    w.string(f.moviePath);
    w.string(QStringLiteral("ignored"));
    w.string(std::nullopt);
    w.int32(f.defaultLanguage);
    // The table has 15 places whatever the list's length: missing entries become 0 and those past
    // the fifteenth are dropped, though the count below still includes them.
    for (int i = 0; i < 15; ++i)
        w.int32(i < int(f.otherLanguages.size()) ? f.otherLanguages[size_t(i)] : 0);
    w.int32(f.otherLanguageCount.value_or(qint32(f.otherLanguages.size())));
    w.int32(qint32(f.characters.size()));
    for (const ZN1Character& c : f.characters) {
        w.string(c.name);
        for (float v : c.rgba)
            w.float32(v);
        if (f.version >= 4)
            w.int32(c.active);
    }
    w.int32(7);
    w.int32(qint32(f.scenes.size()));
    for (const ZN1Scene& s : f.scenes) {
        w.int32(0);
        w.float64(s.start);
        w.string(s.text);
        if (f.version >= 6)
            w.string(s.note);
        w.int32(qint32(s.characters.size()));
        // The whole table is written even for a scene without altitudes: 128 doubles (1024 bytes)
        // from version 5, before that 16 integers (64 bytes), where 2.7 is cut to 2.
        const int table = f.version >= 5 ? 128 : 16;
        for (int i = 0; i < table; ++i) {
            const double a = i < int(s.altitudes.size()) ? s.altitudes[size_t(i)] : 0.0;
            if (f.version >= 5)
                w.float64(a);
            else
                w.int32(qint32(a));
        }
        for (qint32 c : s.characters)
            w.int32(c);
        w.int32(qint32(s.lines.size()));
        w.int32(0);
        for (const ZN1Line& l : s.lines) {
            w.int32(0);
            w.float64(l.offset);
            w.int32(l.character);
            w.float64(l.duration);
            if (f.version >= 6) {
                w.int32(0);
                w.int32(l.completed);
                w.string(l.note);
            }
            for (int slot = 0; slot < 16; ++slot) {
                const auto it = l.languageSlots.find(slot);
                // Each slot begins with a 0 or 1 flag; an empty slot is that flag alone, four
                // bytes, with no text or word count after it.
                w.int32(it != l.languageSlots.end());
                if (it == l.languageSlots.end())
                    continue;
                w.string(it->second.text);
                w.int32(qint32(it->second.words.size()));
                for (const ZN1Word& word : it->second.words) {
                    w.int32(word.location);
                    w.int32(word.length);
                    w.float64(word.position);
                }
                w.int32(0);
            }
        }
    }
    // Must be read before the filler is added, or the offset would lie past the records.
    if (recordsEnd)
        *recordsEnd = w.bytes.size();
    w.bytes.append(QByteArray(40, '\x5A')); // waveform data, never read
    // The closing fields grow with the version: none below 4, 8 bytes for 4 and 5, 12 for 6 and 32
    // from 7. A version 8 file thus ends 72 bytes after recordsEnd, 40 of them filler.
    if (f.version >= 4)
        w.float64(f.startTimeOffset);
    if (f.version >= 6)
        w.int32(f.linesLocked);
    if (f.version >= 7) {
        w.float64(f.frameRate);
        w.int32(f.ninetySeven);
        w.int32(f.dropFrame);
        w.int32(f.feetAndFrames);
    }
    return w.bytes;
}

} // namespace zn::test
