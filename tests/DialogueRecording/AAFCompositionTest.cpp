/*
 * Follows recorded takes from their sound files to a finished AAF composition. Byte strings built
 * by hand test the WAVE header reader and the chunk walker, and real files test the essence reader
 * that gives a take's length in frames. Those lengths, turned into edit units, feed a plan that
 * places clips and fillers on one track per character. A writer then stores the plan as a compound
 * file, with the sound embedded or linked, and separate Python scripts read the result back or
 * damage it to prove that the checker notices.
 */
#include "DialogueRecording/AAFExport/ZNAAFCompositionPlan.h"
#include "DialogueRecording/AAFExport/ZNAAFCompositionWriter.h"
#include "DialogueRecording/AAFExport/ZNAAFWaveFile.h"
#include "DialogueRecording/ZNPcmTakeFileChunks.h"
#include "Platform/Media/AudioTakeWriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace zn;

namespace {

// Writes the bytes in little-endian order whatever the host's own order is, as RIFF needs.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// A declared size replaces the real one, so a header can claim more or less than its body holds.
// No padding is added: a caller with an odd body must append the zero byte itself. The code needs
// at least four characters.
QByteArray chunk(const char* code, const QByteArray& body, std::optional<quint32> declared = {})
{
    return QByteArray(code, 4) + le32(declared.value_or(quint32(body.size()))) + body;
}
// A format chunk's body: plain (16 bytes), or extensible (40 bytes) with a sub-format tag.
QByteArray fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits, std::optional<quint16> subFormat = {})
{
    // Bytes per frame, with the bits rounded up to whole bytes: 24-bit stereo gives 2 × 3 = 6.
    const quint16 align = quint16(channels * ((bits + 7) / 8));
    QByteArray body =
        le16(subFormat ? 0xFFFE : tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
    // The extension is 22 bytes long: valid bits (2), channel mask (4) and a 16-byte sub-format
    // that starts with the tag. With its own length field that makes 16 + 2 + 22 = 40. The last 14
    // bytes are filler, so the accepted extensible case shows that the reader goes by the tag.
    if (subFormat)
        body += le16(22) + le16(bits) + le32(0) + le16(*subFormat) + QByteArray(14, '\x01');
    return chunk("fmt ", body);
}
// The RIFF size covers "WAVE" and the chunks but not the eight bytes before them, hence the 4.
// Giving a size lets a test end the file early on paper while the bytes go on.
QByteArray riff(const QByteArray& chunks, std::optional<quint32> size = {})
{
    return "RIFF" + le32(size.value_or(quint32(4 + chunks.size()))) + "WAVE" + chunks;
}

// The whole chunk of 24 bytes, header included. Cases that need only its 16-byte body take mid(8).
const QByteArray kPcm16 = fmt(1, 1, 48000, 16);

// Builds a take by hand. The paths under /takes need not exist, because the planning tests supply
// lengths through a callback; tests that read sound set fullSourceAudioFilePath afterwards.
// Without a file name the name is made from character, line and take.
ZNRecordFileInfoPtr take(const QString& character, std::uint64_t line, std::uint64_t number, double start,
                         bool selected, const QString& file = {})
{
    auto t = std::make_shared<ZNRecordFileInfo>();
    t->characterName = character;
    t->languageCode = QStringLiteral("en-US");
    t->lineNumber = line;
    t->takeNumber = number;
    t->startTime = start;
    t->selected = selected;
    t->fullOriginalSourceAudioFilePath =
        QStringLiteral("/takes/%1")
            .arg(file.isEmpty() ? QStringLiteral("%1_L%2_T%3.wav").arg(character).arg(line).arg(number) : file);
    t->fullSourceAudioFilePath = t->fullOriginalSourceAudioFilePath;
    return t;
}

// A track's components as "F<length>" and "C<length>:<master mob name>".
QString layout(const ZNAAFCompositionPlan& plan, const ZNAAFCompositionPlan::Track& track)
{
    QStringList parts;
    // masterMob is an index into the plan's master mobs and is used for clips only; a filler is
    // handled before the index is looked at.
    for (const auto& c : track.components)
        parts << (c.filler ? QStringLiteral("F%1").arg(c.length)
                           : QStringLiteral("C%1:%2").arg(c.length).arg(plan.masterMobs[size_t(c.masterMob)].name));
    return QStringLiteral("%1#%2 %3").arg(track.name).arg(track.slotID).arg(parts.join(u' '));
}

} // namespace

TEST(LoadWAVEHeader, ReadsTheFormatAndDataChunksOfIntegerPCMOnly)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        std::uint32_t status;
        // Refused cases leave both at zero, and they are not compared then.
        std::int64_t offset = 0, frames = 0;
    };
    // 100 bytes of 16-bit mono make 50 frames. With a plain format chunk in front, the samples
    // start at 12 + 24 + 8 = 44, and an extra chunk moves that by eight plus its padded size: 28
    // bytes of JUNK give 80.
    const QByteArray hundred(100, '\0');
    // The 65,536 bytes of data are chosen for their size field, 00 00 01 00 in the file. After an
    // 18-byte format body, a reader looking for a sub-format at body offset 24 would land on 01 00
    // and take the float samples for integer PCM. In the RIFF size case the declared end is 5020 +
    // 8 = 5028, and the data chunk begins only at 5044.
    const Case cases[] = {
        {"plain", riff(kPcm16 + chunk("data", hundred)), 0, 44, 50},
        {"JUNK skipped by its size", riff(chunk("JUNK", QByteArray(28, 'd')) + kPcm16 + chunk("data", hundred)), 0, 80,
         50},
        {"FLLR skipped by its size", riff(chunk("FLLR", QByteArray(12, 'x')) + kPcm16 + chunk("data", hundred)), 0, 64,
         50},
        // Chunks follow one another by their sizes, not at every fourth byte.
        {"LIST of 26 bytes, as FFmpeg writes it",
         riff(kPcm16 + chunk("LIST", QByteArray(26, 'i')) + chunk("data", hundred)), 0, 78, 50},
        {"odd size padded to even", riff(kPcm16 + chunk("note", "abc") + '\0' + chunk("data", hundred)), 0, 56, 50},
        {"a chunk whose content reads data",
         riff(kPcm16 + chunk("LIST", "INFOdata" + le32(0)) + chunk("data", hundred)), 0, 64, 50},
        {"extensible PCM", riff(fmt(1, 1, 48000, 16, 1) + chunk("data", hundred)), 0, 68, 50},
        {"extensible float", riff(fmt(3, 1, 48000, 32, 3) + chunk("data", hundred)), kZNWaveNotIntegerPCM},
        // An 18-byte format chunk ends with an empty extension: its tag is its format, and what
        // follows it (the data chunk's size) is not part of it.
        {"float of an 18-byte format, 65,536 bytes of data",
         riff(chunk("fmt ", fmt(3, 1, 48000, 32).mid(8) + le16(0)) + chunk("data", QByteArray(65536, '\0'))),
         kZNWaveNotIntegerPCM},
        {"integer PCM of an 18-byte format", riff(chunk("fmt ", kPcm16.mid(8) + le16(0)) + chunk("data", hundred)), 0,
         46, 50},
        {"extensible without its sub-format",
         riff(chunk("fmt ", fmt(1, 1, 48000, 16, 1).mid(8, 24)) + chunk("data", QByteArray(65536, '\0'))),
         kZNWaveNotIntegerPCM},
        {"float", riff(fmt(3, 1, 48000, 32) + chunk("data", hundred)), kZNWaveNotIntegerPCM},
        {"24-bit stereo", riff(fmt(1, 2, 44100, 24) + chunk("data", QByteArray(600, '\0'))), 0, 44, 100},
        {"RIFF size 0", riff(kPcm16 + chunk("data", hundred), 0), kZNWaveChunkNotFound},
        {"data size 0", riff(kPcm16 + chunk("data", hundred, 0)), 0, 44, 0},
        {"data before fmt", riff(chunk("data", hundred) + kPcm16), kZNWaveChunkNotFound},
        {"no data chunk", riff(kPcm16), kZNWaveChunkNotFound},
        {"AIFF", "FORM" + le32(4) + "AIFF", kZNWaveNotIntegerPCM},
        // A format chunk cut short says nothing of its samples; nothing past the bytes is read.
        {"cut inside fmt", riff(kPcm16 + chunk("data", hundred)).left(30), kZNWaveNotIntegerPCM},
        {"no channels", riff(fmt(1, 0, 48000, 16) + chunk("data", hundred)), kZNWaveNotIntegerPCM},
        // Recorders write their bext and iXML before the samples, together past the first 4 KiB.
        {"bext and iXML of a Broadcast WAVE",
         riff(kPcm16 + chunk("bext", QByteArray(602, 'b')) + chunk("iXML", QByteArray(4608, 'x')) +
              chunk("data", hundred)),
         0, 5270, 50},
        {"data past the RIFF size", riff(kPcm16 + chunk("JUNK", QByteArray(5000, 'j')) + chunk("data", hundred), 5020),
         kZNWaveChunkNotFound},
        {"empty", QByteArray(), kZNWaveNotIntegerPCM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh header for each case, so that no value from the case before can satisfy a check.
        ZNWaveHeader header;
        EXPECT_EQ(loadWAVEHeader(c.bytes, header), c.status);
        if (c.status == 0) {
            EXPECT_EQ(header.dataOffset, c.offset);
            EXPECT_EQ(header.dataLength, c.frames);
        }
    }
    ZNWaveHeader header;
    // Only the format fields are looked at here, so it does not matter that 100 bytes are not a
    // whole number of 6-byte frames.
    loadWAVEHeader(riff(fmt(1, 2, 44100, 24) + chunk("data", hundred)), header);
    EXPECT_EQ(header.channels, 2);
    EXPECT_EQ(header.sampleRate, 44100);
    EXPECT_EQ(header.bitsPerSample, 24);
}

// The chunks one after another by their sizes, big-endian in AIFF, each padded to an even
// size; a header cut short ends the walk, and so does the end given.
TEST(PcmTakeFileChunks, WalksEveryWholeChunkHeaderUpToTheEnd)
{
    // The size 0x12 is 18, stored with its high byte first. The explicit length of 4 is needed
    // because the literal starts with zero bytes, where a C string would end.
    QByteArray aiffChunk = QByteArray("COMM") + QByteArray("\0\0\0\x12", 4) + QByteArray(18, 'c');
    // Nine bytes of sound and one of padding; the size field says 9, and the padding must not show
    // up in the walked size.
    QByteArray aiffSound = QByteArray("SSND") + QByteArray("\0\0\0\x09", 4) + QByteArray(9, 's') + '\0';
    struct Case {
        const char* what;
        QByteArray bytes;
        // Where the walk stops; -1 stands for no limit other than the bytes themselves.
        qint64 end;
        std::optional<ZNPcmTakeFileChunks::Kind> kind;
        // Written as "id @offset+size", with the offset of the chunk's header and the size as
        // declared, without header or padding.
        QString chunks;
    };
    // The format chunk takes 24 bytes from 12, so bext starts at 36. Its 8 + 603 + 1 bytes put the
    // data chunk at 648.
    const QByteArray wav =
        riff(kPcm16 + chunk("bext", QByteArray(603, 'b')) + '\0' + chunk("data", QByteArray(10, 'd')));
    // Cutting at 652 leaves four of the data chunk's eight header bytes, so that chunk is not
    // reported. The AIFF case declares a FORM size of 0 and is walked all the same: the walk goes
    // by the bytes and the end given, not by that size.
    const Case cases[] = {
        {"WAVE with an odd chunk", wav, -1, ZNPcmTakeFileChunks::Kind::Wav, "fmt @12+16 bext @36+603 data @648+10"},
        {"WAVE walked to an end", wav, 648, ZNPcmTakeFileChunks::Kind::Wav, "fmt @12+16 bext @36+603"},
        {"WAVE cut inside a header", wav.left(652), -1, ZNPcmTakeFileChunks::Kind::Wav, "fmt @12+16 bext @36+603"},
        {"AIFF", "FORM" + le32(0) + "AIFF" + aiffChunk + aiffSound, -1, ZNPcmTakeFileChunks::Kind::Aiff,
         "COMM @12+18 SSND @38+9"},
        {"neither", "RIFX" + le32(4) + "WAVE", -1, std::nullopt, ""},
        {"too short", "RIFF", -1, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buffer;
        buffer.setData(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // The same buffer is used for the kind and then for the walk, with no seek in between; the
        // first chunk must still be found at 12.
        const std::optional<ZNPcmTakeFileChunks::Kind> kind = ZNPcmTakeFileChunks::kindOf(buffer);
        EXPECT_EQ(kind, c.kind);
        QStringList walked;
        if (kind) {
            ZNPcmTakeFileChunks chunks(buffer, *kind, c.end);
            // An empty optional ends the walk. The ids keep their four characters, so "fmt " is
            // trimmed for the comparison.
            while (const std::optional<ZNPcmTakeFileChunks::Chunk> found = chunks.next())
                walked << QStringLiteral("%1 @%2+%3")
                              .arg(QString::fromLatin1(found->id).trimmed())
                              .arg(found->at)
                              .arg(found->size);
        }
        // When the kind is not recognised nothing is walked, and the empty list matches the empty
        // expectation.
        EXPECT_EQ(walked.join(u' '), c.chunks);
    }
}

TEST(WaveEssenceOfFile, NeverReachesPastTheEndOfTheFile)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray bytes;
        std::int64_t frames; // -1: refused
    };
    // A declared 1000 bytes is cut to the 100 that are there. A declared 0 is read as everything
    // to the end, unlike in loadWAVEHeader, which reports 0 frames for it; the 101 bytes then give
    // 50 whole frames and the odd byte is dropped. The m4a bytes need their explicit length
    // because they begin with zeros.
    const Case cases[] = {
        {"whole", riff(kPcm16 + chunk("data", QByteArray(100, '\0'))), 50},
        {"declares more than it holds", riff(kPcm16 + chunk("data", QByteArray(100, '\0'), 1000)), 50},
        {"declares nothing: to the end", riff(kPcm16 + chunk("data", QByteArray(101, '\0'), 0)), 50},
        {"m4a",
         QByteArray("\0\0\0\x20"
                    "ftypM4A ",
                    12),
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.what));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing flushes the bytes, so the reader that opens the path next sees the whole file.
        file.close();
        ZNError error;
        const std::optional<ZNWaveEssence> essence = waveEssenceOfFile(path, &error);
        EXPECT_EQ(essence ? essence->frames : -1, c.frames);
        // A message is set exactly when the file is refused.
        EXPECT_EQ(error.message.isEmpty(), c.frames >= 0);
    }
    ZNError error;
    EXPECT_FALSE(waveEssenceOfFile(dir.filePath(QStringLiteral("missing.wav")), &error));
    EXPECT_TRUE(error.message.contains(QStringLiteral("missing.wav")));

    // A take from our own take writer, whose FFmpeg puts a LIST chunk before the samples.
    const QString recorded = dir.filePath(QStringLiteral("recorded.wav"));
    {
        // The enclosing block destroys the writer before the file is read back.
        auto writer = AudioTakeWriter::open({recorded, AudioTakeWriter::Container::Wav, 48000, 1});
        ASSERT_TRUE(writer.has_value());
        // One channel, so 4800 samples are 4800 frames, a tenth of a second at 48 kHz.
        const std::vector<float> silence(4800, 0.0f);
        ASSERT_TRUE((*writer)->write(silence.data(), std::int64_t(silence.size())));
        ASSERT_TRUE((*writer)->finish(&error)) << error.message.toStdString();
    }
    const std::optional<ZNWaveEssence> recordedTake = waveEssenceOfFile(recorded, &error);
    ASSERT_TRUE(recordedTake) << error.message.toStdString();
    EXPECT_EQ(recordedTake->frames, 4800);
}

TEST(ZNAAFEditRate, TimesAreTruncatedAndSampleLengthsRounded)
{
    // A rate is a numerator over a denominator: 25000/1000 is 25 units per second and 24000/1001
    // about 23.976.
    const ZNAAFEditRate pal{25000, 1000};
    const ZNAAFEditRate film{24000, 1001};
    // 10.5 s is 262.5 units at 25 per second and about 251.75 at 23.976; both lose their fraction.
    EXPECT_EQ(editUnitsOfTime(10.5, pal), 262);
    EXPECT_EQ(editUnitsOfTime(10.5, film), 251);
    EXPECT_EQ(editUnitsOfTime(-0.1, pal), -2); // toward zero
    // The time of each frame from ten hours at 23.976 is that frame, not the one before.
    std::int64_t early = 0;
    // The comparison adds 1 for a frame that comes back wrong, so the sum counts the failures in
    // 86,400 frames. Frame times are rarely exact as doubles and may lie a hair below the frame; a
    // bare truncation would then give the frame before.
    for (std::int64_t frame = 864000; frame < 864000 + 24 * 3600; ++frame)
        early += editUnitsOfTime(double(frame) * 1001.0 / 24000.0, film) != frame;
    EXPECT_EQ(early, 0);
    // 192,000 samples are 4 s, which is 100 units. Lengths are rounded to the nearest unit, so
    // 1919 samples, one short of a whole unit, still count as 1.
    EXPECT_EQ(editUnitsOfSamples(48000 * 4, 48000, pal), 100);
    EXPECT_EQ(editUnitsOfSamples(1919, 48000, pal), 1); // 0.9995 units
    EXPECT_EQ(editUnitsOfSamples(48000 * 3600, 48000, film), 86314); // 86313.69
    EXPECT_EQ(editUnitsOfSamples(0, 48000, pal), 0);
}

TEST(ZNAAFCompositionPlan, PlacesChosenTakesAtTheirLinesWithFillersOnATrackPerCharacter)
{
    const std::map<QString, std::vector<ZNRecordFileInfoPtr>> collected{
        {QStringLiteral("A"),
         {take(QStringLiteral("A"), 3, 1, 10.0, true), take(QStringLiteral("A"), 3, 2, 10.0, false),
          take(QStringLiteral("A"), 4, 1, 12.0, true), // starts inside the clip before
          take(QStringLiteral("A"), 5, 1, 30.0, true, QStringLiteral("broken.m4a")),
          take(QStringLiteral("A"), 6, 1, 40.0, true)}},
        {QStringLiteral("A-B"), {take(QStringLiteral("A-B"), 1, 1, 2.0, true)}},
        {QStringLiteral("NoChr"), {take(QStringLiteral("NoChr"), 0, 1, 0.0, true, QStringLiteral("lost.wav"))}},
    };
    // Stands in for reading the sound: it gives a take's length in edit units, or nothing for a
    // take that cannot be read.
    const auto essence = [](const ZNRecordFileInfo& t) -> std::optional<std::int64_t> {
        if (t.fullSourceAudioFilePath.endsWith(QLatin1String(".m4a")))
            return std::nullopt;
        return 100;
    };
    ZNAAFCompositionPlan::Options options;
    // Times then count from zero and not from the project's start, so 10.0 s is unit 250.
    options.useRelativeTime = false;
    // B has no takes: no track, and the ids stay consecutive.
    const QStringList characters{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("A-B")};
    ZNAAFCompositionPlan plan = ZNAAFCompositionPlan::make(characters, collected, options, essence);
    ASSERT_EQ(plan.tracks.size(), 2u);
    // 250 of filler, the first clip cut where the next line begins, the broken take left out
    // without moving the next.
    EXPECT_EQ(layout(plan, plan.tracks[0]),
              QStringLiteral("A#1 F250 C50:A(en-US) L00003 T001 C100:A(en-US) L00004 T001 "
                             "F600 C100:A(en-US) L00006 T001"));
    EXPECT_EQ(plan.tracks[0].length(), 1100);
    EXPECT_EQ(layout(plan, plan.tracks[1]), QStringLiteral("A-B#2 F50 C100:A-B(en-US) L00001 T001"));
    using Why = ZNAAFCompositionPlan::LeftOut::Why;
    // Files of the listed characters come first. "NoChr" is not in the list of characters, so its
    // take is named after them.
    EXPECT_EQ(plan.leftOut,
              (std::vector<ZNAAFCompositionPlan::LeftOut>{{QStringLiteral("broken.m4a"), Why::Unreadable},
                                                          {QStringLiteral("lost.wav"), Why::NoCharacter}}));
    // Embedded: master mobs for the chosen takes only; slots count from the tracks + 2.
    QStringList mobs;
    for (const auto& m : plan.masterMobs)
        mobs << QStringLiteral("%1@%2").arg(m.name).arg(m.slotID);
    EXPECT_EQ(mobs.join(u',').toStdString(),
              "A(en-US) L00003 T001@4,A(en-US) L00004 T001@6,A(en-US) L00006 T001@8,A-B(en-US) L00001 T001@9");

    // Linked: every take gets a master mob; only the chosen are placed.
    options.embedAudioFiles = false;
    plan = ZNAAFCompositionPlan::make(characters, collected, options, essence);
    EXPECT_EQ(plan.masterMobs.size(), 5u);
    EXPECT_EQ(plan.masterMobs[1].name, QStringLiteral("A(en-US) L00003 T002"));
    EXPECT_EQ(plan.tracks[0].components.size(), 5u);
    // A take that is not chosen but should have had its master mob is named too.
    auto linked = collected;
    // The map is copied, so the new take goes into the copy's list and collected keeps its own
    // five.
    linked[QStringLiteral("A")].push_back(take(QStringLiteral("A"), 6, 2, 40.0, false, QStringLiteral("unread.m4a")));
    plan = ZNAAFCompositionPlan::make(characters, linked, options, essence);
    EXPECT_EQ(plan.masterMobs.size(), 5u);
    EXPECT_EQ(plan.leftOut,
              (std::vector<ZNAAFCompositionPlan::LeftOut>{{QStringLiteral("broken.m4a"), Why::Unreadable},
                                                          {QStringLiteral("unread.m4a"), Why::Unreadable},
                                                          {QStringLiteral("lost.wav"), Why::NoCharacter}}));
}

// Every line's clip starts on its line's frame: a take running past the next line's frame is cut
// there, whatever the order of the line numbers; chosen takes of one line follow one another.
TEST(ZNAAFCompositionPlan, EveryClipStartsOnItsLinesFrame)
{
    struct Take {
        std::uint64_t line, number;
        double start;
        // The length in edit units, handed to the plan by the callback below.
        std::int64_t length;
    };
    struct Case {
        const char* what;
        ZNAAFEditRate rate;
        double offset;
        std::vector<Take> takes;
        const char* layout;
        // File names of the takes that find no room on the track, parted by blanks; empty in the
        // cases where they all fit.
        const char* covered = "";
    };
    // In the 23.976 case the lines start 1.5 s and 2 s after the first, at units 35.96 and 47.95,
    // cut to 35 and 47: the clips get 35 and 12. With two takes of one line, the second begins at
    // 125 + 75 = 200 and is cut at 212, the frame of 8.5 s. If the next line starts at 175, the
    // first take is cut to 50 and the second has no frame left, so it is reported as covered.
    const Case cases[] = {
        {"3 s takes of lines 2 s apart, 25 fps from 10:00:00:00",
         {25000, 1000},
         36000.0,
         {{1, 1, 36005.0, 75}, {2, 1, 36007.0, 75}},
         "A#1 F125 C50:L1T1 C75:L2T1"},
        {"23.976 fps from 01:00:00:00, a scene's first line at 01:00:00:00",
         {24000, 1001},
         3600.0,
         {{1, 1, 3600.0, 72}, {2, 1, 3601.5, 72}, {3, 1, 3602.0, 72}},
         "A#1 C35:L1T1 C12:L2T1 C72:L3T1"},
        {"line numbers out of time order",
         {25000, 1000},
         0.0,
         {{1, 1, 10.0, 75}, {2, 1, 5.0, 75}},
         "A#1 F125 C75:L2T1 F50 C75:L1T1"},
        {"two takes of a line, then the next line inside the second",
         {25000, 1000},
         0.0,
         {{1, 1, 5.0, 75}, {1, 2, 5.0, 75}, {2, 1, 8.5, 75}},
         "A#1 F125 C75:L1T1 C12:L1T2 C75:L2T1"},
        {"the next line inside the first of two takes of a line",
         {25000, 1000},
         0.0,
         {{1, 1, 5.0, 75}, {1, 2, 5.0, 75}, {2, 1, 7.0, 75}},
         "A#1 F125 C50:L1T1 C75:L2T1",
         "A_L1_T2.wav"},
        {"two lines on one frame",
         {25000, 1000},
         0.0,
         {{1, 1, 5.0, 75}, {2, 1, 5.0, 75}},
         "A#1 F125 C75:L2T1",
         "A_L1_T1.wav"},
        {"before the start: no filler, then each from its frame",
         {25000, 1000},
         100.0,
         {{1, 1, 99.0, 50}, {2, 1, 101.0, 50}},
         "A#1 C25:L1T1 C50:L2T1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZNRecordFileInfoPtr> takes;
        // Keyed by the take's address, so lengths.at finds an entry only if the plan passes the
        // callback the very objects it was given; a copy would make it throw.
        std::map<const ZNRecordFileInfo*, std::int64_t> lengths;
        for (const Take& t : c.takes) {
            takes.push_back(take(QStringLiteral("A"), t.line, t.number, t.start, true,
                                 QStringLiteral("A_L%1_T%2.wav").arg(t.line).arg(t.number)));
            lengths[takes.back().get()] = t.length;
        }
        // Stable, so takes of the same line keep the order in which the case lists them, which is
        // the order they follow one another on the track.
        std::stable_sort(takes.begin(), takes.end(), [](const ZNRecordFileInfoPtr& a, const ZNRecordFileInfoPtr& b) {
            return a->lineNumber < b->lineNumber;
        });
        ZNAAFCompositionPlan::Options options;
        options.editRate = c.rate;
        options.masterStartOffset = c.offset;
        const ZNAAFCompositionPlan plan = ZNAAFCompositionPlan::make(
            {QStringLiteral("A")}, {{QStringLiteral("A"), takes}}, options,
            [&](const ZNRecordFileInfo& t) -> std::optional<std::int64_t> { return lengths.at(&t); });
        ASSERT_EQ(plan.tracks.size(), 1u);
        // Shortens "A(en-US) L00001 T001" to "L1T1" to keep the expected layouts readable. This
        // works for line and take numbers of one digit.
        EXPECT_EQ(layout(plan, plan.tracks[0])
                      .replace(QStringLiteral("A(en-US) L0000"), QStringLiteral("L"))
                      .replace(QStringLiteral(" T00"), QStringLiteral("T")),
                  QString::fromLatin1(c.layout));
        QStringList covered;
        for (const ZNAAFCompositionPlan::LeftOut& l : plan.leftOut) {
            // In these cases nothing is left out for any other reason, as the takes are readable
            // and have a character.
            EXPECT_EQ(l.why, ZNAAFCompositionPlan::LeftOut::Why::Covered);
            covered << l.fileName;
        }
        EXPECT_EQ(covered.join(u' '), QString::fromLatin1(c.covered));
    }
}

TEST(ZNAAFCompositionPlan, RelativeTimeCountsFromTheProjectsStart)
{
    const std::map<QString, std::vector<ZNRecordFileInfoPtr>> collected{
        {QStringLiteral("A"),
         {take(QStringLiteral("A"), 1, 1, 35990.0, true), // before the start: no filler
          take(QStringLiteral("A"), 2, 1, 36005.0, true)}},
    };
    ZNAAFCompositionPlan::Options options;
    // The options count relative to this start unless told otherwise. The first take lies ten
    // seconds before it and is placed at unit 0; the second is at 5 s, unit 125, so the filler is
    // 125 - 25 = 100.
    options.masterStartOffset = 36000.0; // 10:00:00:00
    const auto essence = [](const ZNRecordFileInfo&) -> std::optional<std::int64_t> { return 25; };
    const ZNAAFCompositionPlan plan = ZNAAFCompositionPlan::make({QStringLiteral("A")}, collected, options, essence);
    ASSERT_EQ(plan.tracks.size(), 1u);
    EXPECT_EQ(layout(plan, plan.tracks[0]),
              QStringLiteral("A#1 C25:A(en-US) L00001 T001 F100 C25:A(en-US) L00002 T001"));
}

namespace {

// A Python script of ours over Debian's olefile: its output, or "<failed: …>" with its errors.
QString runScript(const char* script, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(script)} + arguments);
    // waitForFinished also returns false if the interpreter could not be started, and it gives up
    // after two minutes. The marker with the error text is returned in place of output, so a
    // comparison with expected text fails and shows the cause.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The composition as the independent checker reads it, after checking the file's stored format.
QString checked(const QString& aaf)
{
    return runScript(ZN_AAF_CHECKER, {aaf});
}

// In lower-case hex, the form in which the expected checker output is put together below.
QString md5Of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex())
               : QString();
}

} // namespace

TEST(ZNAAFCompositionWriter, WritesACompoundFileWhoseCompositionOtherReadersFind)
{
    QTemporaryDir dir;
    // Four seconds of mono 16-bit WAVE at 48 kHz: 100 edit units at 25 fps.
    const QString a = dir.filePath(QStringLiteral("a-output.wav"));
    const QString b = dir.filePath(QStringLiteral("b-output.wav"));
    // The two files have the same length but different tones, so their checksums differ and sound
    // attached to the wrong take would show.
    for (const QString& wav : {a, b})
        ASSERT_TRUE(
            QProcess::execute(QStringLiteral("sox"),
                              {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                               QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                               wav, QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("sine"),
                               wav == a ? QStringLiteral("440") : QStringLiteral("330")}) == 0);
    const std::map<QString, std::vector<ZNRecordFileInfoPtr>> collected{
        {QStringLiteral("A"), {take(QStringLiteral("A"), 3, 1, 10.0, true)}},
        {QStringLiteral("B"), {take(QStringLiteral("B"), 4, 2, 2.0, true)}},
    };
    // The map is const, but it holds shared pointers, so the takes themselves can still be
    // changed. Only the path the sound is read from is set; the original path keeps its made-up
    // value.
    collected.at(QStringLiteral("A"))[0]->fullSourceAudioFilePath = a;
    collected.at(QStringLiteral("B"))[0]->fullSourceAudioFilePath = b;
    // Here the lengths come from the files themselves: 192,000 frames at 48 kHz become 100 units.
    // An unreadable file gives no length, which the plan treats as a take to leave out.
    const auto essence = [](const ZNRecordFileInfo& t) -> std::optional<std::int64_t> {
        const std::optional<ZNWaveEssence> e = waveEssenceOfFile(t.fullSourceAudioFilePath, nullptr);
        return e ? std::optional(editUnitsOfSamples(e->frames, e->header.sampleRate, {25000, 1000})) : std::nullopt;
    };
    ZNAAFCompositionPlan::Options planning;
    planning.useRelativeTime = false;
    const ZNAAFCompositionPlan plan =
        ZNAAFCompositionPlan::make({QStringLiteral("A"), QStringLiteral("B")}, collected, planning, essence);

    ZNAAFCompositionWriter::Options options;
    options.identification.productName = QStringLiteral("My Film");
    options.mediaFolder = dir.filePath(QStringLiteral("RecordingFiles"));
    // The starts at 10 s and 2 s give fillers of 250 and 50. The number after the slash is the
    // master mob's slot; with two tracks these begin at 4.
    const QString composition = QStringLiteral("composition Main composition\n"
                                               " slot 1 A 25000/1000 origin 0: F250 C100->A(en-US) L00003 T001/4\n"
                                               " slot 2 B 25000/1000 origin 0: F50 C100->B(en-US) L00004 T002/5\n");
    // The composition must read the same in both modes; only where the sound is kept differs. The
    // linked pass also fills the media folder that is checked at the end.
    for (const bool embed : {true, false}) {
        SCOPED_TRACE(embed);
        options.embedAudioFiles = embed;
        const QString aaf = dir.filePath(embed ? QStringLiteral("embedded.aaf") : QStringLiteral("linked.aaf"));
        ZNError error;
        ASSERT_TRUE(ZNAAFCompositionWriter::write(aaf, plan, options, &error)) << error.message.toStdString();
        QProcess gsf;
        // A second reader besides the Python checker: it lists the streams of the compound file,
        // and the index of the mobs must be among them.
        gsf.start(QStringLiteral("gsf"), {QStringLiteral("list"), aaf});
        ASSERT_TRUE(gsf.waitForFinished(60000));
        EXPECT_EQ(gsf.exitCode(), 0);
        EXPECT_TRUE(gsf.readAllStandardOutput().contains("Header-2/Content-3b03/Mobs-1901 index"));
        const QString container = embed ? QStringLiteral("AAF") : QStringLiteral("External");
        // Embedded essence has the checksum of the whole WAVE file, so the header is stored along
        // with the samples. Linked essence is found by a file name made from character, language,
        // line and take.
        const QString tailA =
            embed ? QStringLiteral(" essence md5 ") + md5Of(a) : QStringLiteral(" locator A_en-US_00003_001.wav");
        const QString tailB =
            embed ? QStringLiteral(" essence md5 ") + md5Of(b) : QStringLiteral(" locator B_en-US_00004_002.wav");
        // The master slot counts 100 edit units at 25 per second, while the file it points to
        // counts 192,000 samples at 48,000 per second; both are 4 s.
        EXPECT_EQ(
            checked(aaf).toStdString(),
            (QStringLiteral("identification Zarnel / My Film / 1.0.0.0\n") + composition +
             QStringLiteral("master A(en-US) L00003 T001 slot 4 25000/1000 len 100 -> file 48000/1 len 192000 %1%2\n")
                 .arg(container, tailA) +
             QStringLiteral("master B(en-US) L00004 T002 slot 5 25000/1000 len 100 -> file 48000/1 len 192000 %1%2\n")
                 .arg(container, tailB))
                .toStdString());
    }
    // With the clock and the identifiers given, the same plan makes the same bytes.
    options.embedAudioFiles = true;
    const auto fixed = [&options] {
        int next = 0;
        // The lambda carries its own counter, which goes on from one identifier to the next while
        // it stays in the options. Identifiers stay distinct within a file because the first field
        // differs each time.
        options.makeUuid = [next]() mutable { return QUuid(0x1000 + ++next, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); };
        options.now = [] { return QDateTime(QDate(2021, 3, 4), QTime(15, 5, 6), Qt::UTC); };
    };
    QByteArray first;
    for (const QString& name : {QStringLiteral("one.aaf"), QStringLiteral("two.aaf")}) {
        // Sets the counter back before each file. Without it the second file would go on with
        // higher identifiers and could not match the first.
        fixed();
        ASSERT_TRUE(ZNAAFCompositionWriter::write(dir.filePath(name), plan, options, nullptr));
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (first.isEmpty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first);
    }
    // Linked essence lies beside the file, byte for byte the takes.
    EXPECT_EQ(md5Of(dir.filePath(QStringLiteral("RecordingFiles/A_en-US_00003_001.wav"))), md5Of(a));
    EXPECT_EQ(md5Of(dir.filePath(QStringLiteral("RecordingFiles/B_en-US_00004_002.wav"))), md5Of(b));
    // Nothing with "partial" in its name may stay behind after the writes; hidden files are listed
    // too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("partial")), QStringList());
}

TEST(AAFChecker, RefusesEachBreachOfTheStoredFormatThatReadersCheck)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("a-output.wav"));
    {
        // The block closes the file, so its bytes are on disk before the writer reads them.
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 9600 bytes are 4800 frames, a tenth of a second or 2.5 units at 25 per second. Rounded,
        // that is the 3 which the callback below gives as the length.
        file.write(riff(kPcm16 + chunk("data", QByteArray(9600, '\x01'))));
    }
    const std::map<QString, std::vector<ZNRecordFileInfoPtr>> collected{
        {QStringLiteral("A"), {take(QStringLiteral("A"), 1, 1, 1.0, true)}}};
    collected.at(QStringLiteral("A"))[0]->fullSourceAudioFilePath = wav;
    const ZNAAFCompositionPlan plan = ZNAAFCompositionPlan::make(
        {QStringLiteral("A")}, collected, {}, [](const ZNRecordFileInfo&) -> std::optional<std::int64_t> { return 3; });
    const QString good = dir.filePath(QStringLiteral("good.aaf"));
    ASSERT_TRUE(ZNAAFCompositionWriter::write(good, plan, {}, nullptr));
    // The undamaged file has to pass first, or a refusal further down would prove nothing about
    // the damage.
    ASSERT_FALSE(checked(good).startsWith(QLatin1String("<failed"))) << checked(good).toStdString();

    struct Case {
        // Passed to the script as its argument, so the text must match the script's own name for
        // the breach.
        const char* breach; // as aaf_breach.py makes it
        const char* rule; // the checker's words
    };
    const Case cases[] = {
        {"set reference count 0", "has a reference count of 0, not 1"},
        {"no ClassDefinitions", "the MetaDictionary has no ClassDefinitions set"},
        {"essence byte order L", "the essence stream's byte order is not 0x55"},
        {"stream without byte order", "a stream property begins with its byte order"},
        {"clip names a missing mob", "the clip's source mob is not in the file"},
        {"clip names a missing slot", "the clip's source slot is not in its source mob"},
        {"weak reference to nothing", "the key names no element of the set"},
    };
    const QString broken = dir.filePath(QStringLiteral("broken.aaf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breach);
        // QFile::copy does not overwrite an existing file, so the copy from the case before must
        // go. In the first round there is nothing to remove, and the result is not looked at.
        QFile::remove(broken);
        ASSERT_TRUE(QFile::copy(good, broken));
        // The script prints nothing when it succeeds. A breach that could not be made would return
        // the failure marker and stop the test here.
        ASSERT_EQ(runScript(ZN_AAF_BREACH, {broken, QString::fromUtf8(c.breach)}).toStdString(), "");
        const QString verdict = checked(broken);
        // The prefix tells a refusal by the checker from a script that broke down for another
        // reason, and the second condition makes sure the refusal is for this breach and not for
        // some side effect of it.
        EXPECT_TRUE(verdict.startsWith(QLatin1String("<failed: refused: ")) &&
                    verdict.contains(QString::fromUtf8(c.rule)))
            << verdict.toStdString();
    }
}
