/*
 * Underlines in red the ranges that the shared checker reports for each text block
 * QSyntaxHighlighter hands over.
 */
#include "Platform/Spelling/SpellCheckHighlighter.h"

#include "Platform/Spelling/SpellChecker.h"

namespace zn {

SpellCheckHighlighter::SpellCheckHighlighter(QTextDocument* document, std::shared_ptr<SpellChecker> checker)
    : QSyntaxHighlighter(document), m_checker(std::move(checker))
{
}

void SpellCheckHighlighter::highlightBlock(const QString& text)
{
    // Without a checker, as when forLanguage found no dictionary, the text stays unmarked.
    if (!m_checker)
        return;
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(Qt::red);
    for (const auto& [start, length] : m_checker->misspelledRanges(text))
        setFormat(int(start), int(length), misspelt);
}

} // namespace zn
