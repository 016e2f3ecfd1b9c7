// Each subtitle reader beside the bare work it should stay close to, 10,000 cues, blocks,
// paragraphs or events in one run: SubRip text to cues against decoding and splitting the rows;
// STL blocks to subtitles against a loop copying the blocks; a TTML document read against
// xmlReadMemory alone; TTAL events in their order against QJsonDocument on the file.
#include "SubtitleFormats/NETFLIX/ZNTTALFile.h"
#include "SubtitleFormats/STLBuilder.h"
#include "SubtitleFormats/SubRip/ZNSubRipLine.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLFile.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <libxml/parser.h>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

constexpr int kItems = 10000;

QString srtTime(int ms)
{
    return QString::asprintf("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

const QByteArray& subRipFile()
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

const QByteArray& stlFile()
{
    static const QByteArray bytes = [] {
        test::STLBuilder builder;
        for (int i = 0; i < kItems; ++i) {
            const int s = i * 2;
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

const QByteArray& ttmlFile()
{
    static const QByteArray bytes = [] {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\" "
                         "xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\" xml:lang=\"en\"><head/><body>";
        for (int i = 0; i < kItems; ++i) {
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

const QByteArray& ttalFile()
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

void BM_SubRipCues(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(subRipLinesFromString(*subRipTextFromBytes(subRipFile())));
}
void BM_SubRipBaselineDecodeAndSplit(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromUtf8(subRipFile()).split(u'\n'));
}

void BM_STLLines(benchmark::State& state)
{
    const std::optional<ZNSubtitleMetadata> metadata = ZNSubtitleMetadata::metadataFromSTLData(stlFile());
    for (auto _ : state) {
        const std::optional<ZNSTLFile> file = ZNSTLFile::read(stlFile(), nullptr);
        benchmark::DoNotOptimize(gatherSTLLines(*file, *metadata));
    }
}
void BM_STLBaselineCopyBlocks(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<QByteArray> blocks;
        for (qsizetype offset = 1024; offset + 128 <= stlFile().size(); offset += 128)
            blocks.push_back(stlFile().mid(offset, 128));
        benchmark::DoNotOptimize(blocks);
    }
}

void BM_TTMLRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ZNTTMLDocument::fromBytes(ttmlFile()));
}
void BM_TTMLBaselineXmlReadMemory(benchmark::State& state)
{
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(ttmlFile().constData(), int(ttmlFile().size()), "b.xml", nullptr,
                                      XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

void BM_TTALEvents(benchmark::State& state)
{
    for (auto _ : state) {
        const QJsonObject file = QJsonDocument::fromJson(ttalFile()).object();
        benchmark::DoNotOptimize(ttalEventsInOrder(file.value(QStringLiteral("events")).toObject()));
    }
}
void BM_TTALBaselineQJsonDocument(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(ttalFile()));
}

BENCHMARK(BM_SubRipCues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubRipBaselineDecodeAndSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_STLLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_STLBaselineCopyBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TTMLRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TTMLBaselineXmlReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TTALEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TTALBaselineQJsonDocument)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn::bench
