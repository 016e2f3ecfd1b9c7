#pragma once

#include <QSyntaxHighlighter>

#include <memory>

namespace zn {

class SpellChecker;

// Underlines the misspelt words of a text document as they are typed.
class SpellCheckHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    SpellCheckHighlighter(QTextDocument* document, std::shared_ptr<SpellChecker> checker);

    const std::shared_ptr<SpellChecker>& checker() const { return m_checker; }

protected:
    void highlightBlock(const QString& text) override;

private:
    std::shared_ptr<SpellChecker> m_checker;
};

} // namespace zn
