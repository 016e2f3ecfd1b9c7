/*
 * Lays out an STL file in memory from plain fields: 1024 bytes of general block, then 128 bytes
 * for each entry of blocks, numbered from zero in their order. The defaults describe a 25 fps file
 * in French, so a test sets just what it is about. Wrong values are written as given, which lets
 * tests make broken files.
 */
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace zn::test {

// EBU STL files for the tests (no packaged tool writes them): a general block and text and
// timing blocks, each field where EBU Tech 3264 puts it.
struct STLBlock {
    std::uint8_t group = 0;
    std::uint8_t extension = 0xFF;
    std::uint8_t cumulative = 0;
    std::array<std::uint8_t, 4> in{};
    std::array<std::uint8_t, 4> out{};
    QByteArray text;
    std::uint8_t comment = 0;
};

struct STLBuilder {
    QByteArray codePage = "850";
    QByteArray diskFormat = "STL25.01";
    QByteArray characterTable = "00";
    QByteArray language = "0F";
    QByteArray title;
    std::vector<STLBlock> blocks;
    // Blocks counted in the general block; the real number when negative.
    int declaredBlocks = -1;

    QByteArray bytes() const
    {
        QByteArray gsi(1024, ' ');
        // Overwrites as many bytes as the field has, so the block stays 1024 long and a short
        // field keeps its trailing spaces.
        auto put = [&gsi](int offset, const QByteArray& field) { gsi.replace(offset, field.size(), field); };
        put(0, codePage.left(3));
        put(3, diskFormat.left(8));
        put(12, characterTable.left(2));
        put(14, language.left(2));
        put(16, title.left(32));
        const int count = declaredBlocks < 0 ? int(blocks.size()) : declaredBlocks;
        put(238, QByteArray::number(count).rightJustified(5, '0'));
        put(243, QByteArray::number(int(blocks.size())).rightJustified(5, '0'));
        put(248, QByteArray("001"));
        QByteArray file = gsi;
        std::uint16_t number = 0;
        for (const STLBlock& b : blocks) {
            QByteArray tti(128, char(0x8F));
            // The block's number is stored low byte first: block 256 gives 0 and then 1.
            tti[0] = char(b.group);
            tti[1] = char(number & 0xFF);
            tti[2] = char(number >> 8);
            ++number;
            tti[3] = char(b.extension);
            tti[4] = char(b.cumulative);
            for (int k = 0; k < 4; ++k) {
                tti[5 + k] = char(b.in[std::size_t(k)]);
                tti[9 + k] = char(b.out[std::size_t(k)]);
            }
            tti[13] = 20;
            tti[14] = 2;
            tti[15] = char(b.comment);
            // Text beyond 112 bytes is cut, as 16 + 112 fills the block; shorter text leaves the
            // 0x8F filler behind it.
            tti.replace(16, std::min<qsizetype>(b.text.size(), 112), b.text.left(112));
            file += tti;
        }
        return file;
    }
};

} // namespace zn::test
