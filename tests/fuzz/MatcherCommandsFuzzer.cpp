// A matcher plan read from any text and run over a small fixed pass. Whatever the plan says, the
// links it makes never share a line or a block and never cross.

#include "FuzzSupport.h"
#include "VoiceRecognition/Matching/ZNAutoDetectionConnectorUsingCommand.h"

#include <cstddef>
#include <cstdint>

namespace {

// Everything looks alike to it, so every pass proposes links everywhere.
class EverythingAlike final : public zn::ZNAutoDetectionConnectorUsingCommand {
public:
    // A constant 0.8 clears both thresholds set below, 0.7 and 0.55, so the texts never decide
    // which links are possible.
    float similarityBetweenString(const QString&, const QString&) const override { return 0.8f; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    auto matcher = std::make_shared<EverythingAlike>();
    zn::ZNScriptNodeList nodes;
    zn::ZNAudioBlockList blocks;
    for (int i = 0; i < 7; ++i) {
        auto node = std::make_shared<zn::ZNAutoDetectionScriptNode>();
        // Node 3 has no script and, further down, block 5 has no recognized text, which puts an
        // empty string inside each list, at different positions.
        node->script = i == 3 ? QString() : QStringLiteral("line number %1").arg(i);
        node->characterName = i < 4 ? QStringLiteral("Anna") : QStringLiteral("Ben");
        nodes.push_back(node);
        auto block = std::make_shared<zn::ZNWaveFormAudioBlockDescription>();
        // Each block lasts half a second with an equal gap after it: block 2 covers 2.0 to 2.5 and
        // block 3 starts at 3.0. List order is therefore time order, and no blocks overlap.
        block->start = i;
        block->end = i + 0.5;
        block->recognizedText = i == 5 ? QString() : QStringLiteral("heard %1").arg(i);
        blocks.push_back(block);
    }
    matcher->setScriptNodes(nodes);
    matcher->setAudioBlocks(blocks);
    matcher->setExtremelyHighSimilarityThreshold(0.7);
    matcher->setHighSimilarityThreshold(0.55);
    matcher->setMinNumberOfBlocksCanCombine(2);
    matcher->setMaxNumberOfBlocksCanCombine(4);
    matcher->setCommands(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const zn::ZNConnectionList links = matcher->generateConnections({});

    // Holds the index of the link that claimed each node, or -1 while it is free. A second claim
    // fails the check, even from the same link.
    std::vector<int> nodeOwner(nodes.size(), -1);
    std::vector<int> blockOwner(blocks.size(), -1);
    std::vector<std::pair<std::size_t, std::size_t>> firsts;
    for (std::size_t k = 0; k < links.size(); ++k) {
        for (const auto& node : links[k]->allScriptNodes()) {
            // The search compares pointers. A node that is not in the list gives nodes.size(),
            // which the bound check catches before nodeOwner is indexed.
            const auto at = std::size_t(std::find(nodes.begin(), nodes.end(), node) - nodes.begin());
            ZN_FUZZ_CHECK(at < nodes.size() && nodeOwner[at] == -1);
            nodeOwner[at] = int(k);
        }
        for (const auto& block : links[k]->allAudioBlocks()) {
            const auto at = std::size_t(std::find(blocks.begin(), blocks.end(), block) - blocks.begin());
            ZN_FUZZ_CHECK(at < blocks.size() && blockOwner[at] == -1);
            blockOwner[at] = int(k);
        }
        firsts.emplace_back(links[k]->indexOfFirstScriptNode, links[k]->indexOfFirstAudioBlock);
    }
    std::sort(firsts.begin(), firsts.end());
    // After sorting by script index, comparing neighbours is enough, since a strictly rising chain
    // orders every pair. Links starting at (0, 2) and (3, 1) cross: 1 is not above 2, so the check
    // fails.
    for (std::size_t k = 1; k < firsts.size(); ++k)
        ZN_FUZZ_CHECK(firsts[k].second > firsts[k - 1].second); // script order is audio order
    return 0;
}
