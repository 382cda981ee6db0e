#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// A small element tree read with QXmlStreamReader: local names, namespace, attributes and text. The
// SOAP answers and the service description are small, and walking a tree keeps their readers short.
// Nothing here recurses: a tree of any depth is searched and freed with a list of its own.
struct TXmlNode {
    TXmlNode() = default;
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;
    ~TXmlNode();

    QString name;                              // local name
    QString ns;                                // namespace URI
    QList<QPair<QString, QString>> attributes; // qualified name, value
    QString text;                              // the element's own character data
    QList<std::shared_ptr<TXmlNode>> children;
    // Prefix declarations in scope, so QName values ("tns:Row") can be resolved.
    QList<QPair<QString, QString>> namespaces;
    const TXmlNode* parent = nullptr;

    const TXmlNode* child(const QString& localName) const;
    QList<const TXmlNode*> childrenNamed(const QString& localName) const;
    QString attribute(const QString& qualifiedName) const;
    // Depth-first search for the first element of this local name (this node included).
    const TXmlNode* find(const QString& localName) const;
    // The namespace a prefix stands for here ("" for the default namespace).
    QString namespaceOf(const QString& prefix) const;
};

// Deeper than any answer or description of the service: a document nested deeper is refused.
constexpr int kMaxXmlDepth = 256;

// Parses a whole document; nullptr (with the reader's message) when it is not well-formed XML or nests
// more than kMaxXmlDepth elements.
std::shared_ptr<TXmlNode> ParseXmlTree(const QByteArray& document, QString* error = nullptr);

// The local part of a QName ("tns:Row" gives "Row").
QString LocalPart(const QString& qname);
