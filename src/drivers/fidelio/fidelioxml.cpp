/*
 * Turns an XML document into a tree of TXmlNode and offers the lookups its readers need.
 * ParseXmlTree builds the tree in one pass, keeping the chain of open elements in a list and
 * hanging each new element under the last of them. Parents own their children through shared
 * pointers, while parent and the pointers returned by the lookups are bare, so they hold only as
 * long as the tree does. Lookups that find nothing give nullptr, an empty list or an empty string.
 */
#include "drivers/fidelio/fidelioxml.h"

#include <QXmlStreamReader>

// The descendants are moved onto one list and released from there once their own children have been
// moved on too, so freeing never nests one destructor in another.
TXmlNode::~TXmlNode()
{
    QList<std::shared_ptr<TXmlNode>> pending;
    pending.swap(children);
    while (!pending.isEmpty()) {
        const std::shared_ptr<TXmlNode> node = pending.takeLast();
        // The local variable is itself one holder, so a count of 1 means that nobody else keeps
        // the node.
        if (node.use_count() > 1)
            continue; // still held elsewhere: freed with that holder
        for (std::shared_ptr<TXmlNode>& c : node->children)
            pending.append(std::move(c));
        // Moving left null pointers in the list. They must go before node is released, or its own
        // destructor would take them over and dereference them.
        node->children.clear();
    }
}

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
    QList<const TXmlNode*> pending{this};
    while (!pending.isEmpty()) {
        const TXmlNode* node = pending.takeLast();
        if (node->name == localName)
            return node;
        for (qsizetype i = node->children.size() - 1; i >= 0; --i) // first child on top: document order
            pending.append(node->children[i].get());
    }
    return nullptr;
}

QString TXmlNode::namespaceOf(const QString& prefix) const
{
    // The search goes from this node outwards, so the nearest declaration of a prefix hides the
    // ones further out.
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
            // The test comes before the element is added: 256 open elements are accepted and a
            // 257th is refused. The raised error ends the loop through atEnd; the break only
            // leaves the switch.
            if (open.size() == kMaxXmlDepth) {
                reader.raiseError(QStringLiteral("more than %1 nested elements").arg(kMaxXmlDepth));
                break;
            }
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
        case QXmlStreamReader::EndElement: open.removeLast(); break;
        case QXmlStreamReader::Characters:
            // Text is appended because one element's character data can arrive in several pieces,
            // for example on both sides of a child element.
            if (!open.isEmpty())
                open.last()->text += reader.text();
            break;
        default: break;
        }
    }
    // A document that breaks off halfway has already built part of a tree; it is dropped here, so
    // callers get a complete tree or none.
    if (reader.hasError() || !root) {
        if (error)
            *error = reader.hasError() ? reader.errorString() : QStringLiteral("empty document");
        return nullptr;
    }
    return root;
}
