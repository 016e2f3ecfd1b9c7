// Each subtitle reader beside the bare work it should stay close to, 10,000 cues, blocks,
// paragraphs or events in one run: SubRip text to cues against decoding and splitting the rows;
// STL blocks to subtitles against a loop copying the blocks; a TTML document read against
// xmlReadMemory alone; TTAL events in their order against QJsonDocument on the file.
#include "SubtitleFormats/NETFLIX/ZNTTALFile.h"
#include "SubtitleFormats/SubRip/ZNSubRipLine.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLFile.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "SubtitleFormats/SubtitleFiles.h"

#include <QJsonDocument>

#include <libxml/parser.h>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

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
