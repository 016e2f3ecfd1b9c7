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

// An XML file read into an element tree. The parser never reaches the network and never
// expands entities: a text that declares entities is refused, as is one that is not well formed.
class ZNXMLDocument {
public:
    static ZNXMLDocument parse(const QByteArray& utf8);

    bool isValid() const { return m_doc != nullptr; }
    ZNXMLElement root() const;

private:
    std::shared_ptr<_xmlDoc> m_doc;
};

// One element of a ZNXMLDocument; it keeps the tree alive. A null element answers empty.
class ZNXMLElement {
public:
    ZNXMLElement() = default;
    ZNXMLElement(std::shared_ptr<_xmlDoc> doc, _xmlNode* node) : m_doc(std::move(doc)), m_node(node) {}

    explicit operator bool() const { return m_node != nullptr; }
    QString name() const;
    // The text of the element and its descendants.
    QString text() const;
    std::optional<QString> attribute(const char* name) const;
    ZNXMLElement firstChild(const char* name) const;
    // "a.b": the children named b of the children named a, in document order.
    std::vector<ZNXMLElement> elementsAtPath(const char* dottedPath) const;
    // Every child element, in document order.
    std::vector<ZNXMLElement> elementChildren() const;

private:
    std::vector<ZNXMLElement> children(const QByteArray& name) const;

    std::shared_ptr<_xmlDoc> m_doc;
    _xmlNode* m_node = nullptr;
};

} // namespace zn
