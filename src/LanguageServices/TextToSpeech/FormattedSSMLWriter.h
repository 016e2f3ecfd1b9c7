#pragma once

#include "LanguageServices/TextToSpeech/SSMLWriter.h"

#include <string>
#include <vector>

namespace zn {

// Writes the formatted text that LibxmlSSMLWriter gets by parsing and dumping again, straight away:
// libxml2's escaping of text and attributes, namespace declarations first, children indented two
// blanks a level unless the element holds text. finish() is none where the two could part: text
// of blanks alone (the parser drops some of it), characters XML cannot hold, namespaces it would
// refuse or write unescaped.
class FormattedSSMLWriter final : public SSMLWriter {
public:
    FormattedSSMLWriter();

    void start(const char* name) override;
    void attribute(const char* name, const QString& value) override;
    void text(const QString& value) override;
    void end() override;
    std::optional<QString> finish() override;

private:
    struct Node {
        bool isText = false;
        bool hasText = false; // an element with a text child
        bool blank = false; // a text of blanks alone
        std::string name; // element
        std::string content; // text, escaped
        std::string namespaces; // " xmlns…" declarations, written before the attributes
        std::string attributes;
        int firstChild = -1;
        int lastChild = -1;
        int next = -1;
    };

    int append(Node node);
    void dump(int index, int level, bool format, std::string& out) const;

    std::vector<Node> m_nodes;
    std::vector<int> m_open;
    bool m_faithful = true;
};

} // namespace zn
