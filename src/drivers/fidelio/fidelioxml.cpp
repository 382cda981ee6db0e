#include "drivers/fidelio/fidelioxml.h"

#include <QXmlStreamReader>

const TXmlNode* TXmlNode::child(const QString& localName) const
{
    for (const auto& c : children)
        if (c->name == localName)
            return c.get();
    return nullptr;
}

QList<const TXmlNode*> TXmlNode::childrenNamed(const QString& localName) const
{
    QList<const TXmlNode*> out;
    for (const auto& c : children)
        if (c->name == localName)
            out.append(c.get());
    return out;
}

QString TXmlNode::attribute(const QString& qualifiedName) const
{
    for (const auto& a : attributes)
        if (a.first == qualifiedName)
            return a.second;
    return {};
}

const TXmlNode* TXmlNode::find(const QString& localName) const
{
    if (name == localName)
        return this;
    for (const auto& c : children)
        if (const TXmlNode* hit = c->find(localName))
            return hit;
    return nullptr;
}

QString TXmlNode::namespaceOf(const QString& prefix) const
{
    for (const TXmlNode* n = this; n; n = n->parent)
        for (const auto& d : n->namespaces)
            if (d.first == prefix)
                return d.second;
    return {};
}

QString LocalPart(const QString& qname)
{
    const qsizetype colon = qname.indexOf(QLatin1Char(':'));
    return colon < 0 ? qname : qname.mid(colon + 1);
}

std::shared_ptr<TXmlNode> ParseXmlTree(const QByteArray& document, QString* error)
{
    QXmlStreamReader reader(document);
    std::shared_ptr<TXmlNode> root;
    QList<TXmlNode*> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto node = std::make_shared<TXmlNode>();
            node->name = reader.name().toString();
            node->ns = reader.namespaceUri().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->attributes.append({a.qualifiedName().toString(), a.value().toString()});
            for (const QXmlStreamNamespaceDeclaration& d : reader.namespaceDeclarations())
                node->namespaces.append({d.prefix().toString(), d.namespaceUri().toString()});
            if (open.isEmpty()) {
                root = node;
            } else {
                node->parent = open.last();
                open.last()->children.append(node);
            }
            open.append(node.get());
            break;
        }
        case QXmlStreamReader::EndElement:
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!open.isEmpty())
                open.last()->text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !root) {
        if (error)
            *error = reader.hasError() ? reader.errorString() : QStringLiteral("empty document");
        return nullptr;
    }
    return root;
}
