#include "ScriptFormats/ZNXMLElement.h"

#include <QList>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>

namespace zn {

namespace {

QString fromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

} // namespace

ZNXMLDocument ZNXMLDocument::parse(const QByteArray& utf8)
{
    ZNXMLDocument document;
    if (utf8.size() > INT_MAX)
        return document;
    xmlDocPtr doc = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return document;
    std::shared_ptr<_xmlDoc> held(doc, xmlFreeDoc);
    // Entities would be expanded when a text is read; a script file has no use for them.
    if ((doc->intSubset && doc->intSubset->entities) || (doc->extSubset && doc->extSubset->entities)
        || !xmlDocGetRootElement(doc))
        return document;
    document.m_doc = std::move(held);
    return document;
}

ZNXMLElement ZNXMLDocument::root() const
{
    return m_doc ? ZNXMLElement(m_doc, xmlDocGetRootElement(m_doc.get())) : ZNXMLElement();
}

QString ZNXMLElement::name() const
{
    return m_node ? fromXml(m_node->name) : QString();
}

QString ZNXMLElement::text() const
{
    if (!m_node)
        return {};
    xmlChar* content = xmlNodeGetContent(m_node);
    const QString text = fromXml(content);
    xmlFree(content);
    return text;
}

std::optional<QString> ZNXMLElement::attribute(const char* name) const
{
    if (!m_node)
        return std::nullopt;
    xmlChar* value = xmlGetNoNsProp(m_node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::nullopt;
    const QString text = fromXml(value);
    xmlFree(value);
    return text;
}

std::vector<ZNXMLElement> ZNXMLElement::children(const QByteArray& name) const
{
    std::vector<ZNXMLElement> found;
    if (!m_node)
        return found;
    for (xmlNodePtr child = m_node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(child->name))
            found.emplace_back(m_doc, child);
    return found;
}

std::vector<ZNXMLElement> ZNXMLElement::elementChildren() const
{
    std::vector<ZNXMLElement> found;
    if (m_node)
        for (xmlNodePtr child = m_node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                found.emplace_back(m_doc, child);
    return found;
}

ZNXMLElement ZNXMLElement::firstChild(const char* name) const
{
    if (!m_node)
        return {};
    for (xmlNodePtr child = m_node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name)))
            return ZNXMLElement(m_doc, child);
    return {};
}

std::vector<ZNXMLElement> ZNXMLElement::elementsAtPath(const char* dottedPath) const
{
    std::vector<ZNXMLElement> level{*this};
    for (const QByteArray& step : QByteArray(dottedPath).split('.')) {
        std::vector<ZNXMLElement> next;
        for (const ZNXMLElement& element : level)
            for (ZNXMLElement& child : element.children(step))
                next.push_back(std::move(child));
        level = std::move(next);
    }
    return level;
}

} // namespace zn
