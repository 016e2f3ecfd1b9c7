#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace zn {

class ZNXMLElement;

// Whether whitespace-only text between elements stays in the tree. Dropping it suits files whose
// text lives only in leaf elements: a blank leaf element ("<Text> </Text>") keeps its blank.
enum class ZNXMLBlanks { Kept, DroppedBetweenElements };

// An XML file read into an element tree. The parser never reaches the network and never
// expands entities: a text that declares entities is refused, as is one that is not well formed.
class ZNXMLDocument {
public:
    static ZNXMLDocument parse(const QByteArray& utf8, ZNXMLBlanks blanks = ZNXMLBlanks::Kept);

    bool isValid() const { return m_doc != nullptr; }
    ZNXMLElement root() const;
    // Why the text was refused, with the line where the parser stopped; empty when valid.
    QString errorMessage() const { return m_error; }

private:
    std::shared_ptr<_xmlDoc> m_doc;
    QString m_error;
};

// One element of a ZNXMLDocument; it keeps the tree alive. A null element answers empty.
class ZNXMLElement {
public:
    ZNXMLElement() = default;
    ZNXMLElement(std::shared_ptr<_xmlDoc> doc, _xmlNode* node) : m_doc(std::move(doc)), m_node(node) { }

    explicit operator bool() const { return m_node != nullptr; }
    QString name() const;
    // The text of the element and its descendants.
    QString text() const;
    // The texts of the children named so, run together in document order.
    QString textOfChildren(const char* name) const;
    std::optional<QString> attribute(const char* name) const;
    ZNXMLElement firstChild(const char* name) const;
    // "a.b": the children named b of the children named a, in document order.
    std::vector<ZNXMLElement> elementsAtPath(const char* dottedPath) const;
    // Every child element, in document order.
    std::vector<ZNXMLElement> elementChildren() const;

private:
    std::vector<ZNXMLElement> children(const char* name, qsizetype length) const;

    std::shared_ptr<_xmlDoc> m_doc;
    _xmlNode* m_node = nullptr;
};

} // namespace zn
