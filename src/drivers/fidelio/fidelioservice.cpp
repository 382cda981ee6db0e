/*
 * Finds out from a WSDL document which element names, actions and address a Fidelio web service
 * uses. ReadFidelioServiceDescription parses the document, indexes its schema in a TSchemaIndex
 * and lets ReadOperation follow each operation from portType through message to schema element.
 * The answer structures found on the way are then searched for the row and guest item names.
 * Failed lookups hand on an empty name or a null structure instead of stopping; the size check in
 * ReadOperation and the last check before the return decide whether the description is usable.
 */
#include "drivers/fidelio/fidelioservice.h"

#include "drivers/fidelio/fidelioxml.h"

#include <QHash>
#include <QSet>

namespace {

// WSDL elements such as "address" and "operation" occur for several protocols under the same local
// name. This namespace picks out the SOAP 1.1 ones; SOAP 1.2 bindings use another.
const QString kSoap11BindingNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");

// The action is namespace and operation joined as they are, so ns has to end with its own slash.
TFidelioOperationNames DefaultOperation(const QString& ns, const QString& operation)
{
    return {ns + operation, operation, QStringLiteral("request"), operation + QStringLiteral("Response"),
            operation + QStringLiteral("Result")};
}

// One field of a schema structure: its element name and the structure it holds.
struct TSchemaField {
    QString name;
    const TXmlNode* type = nullptr; // the complexType (named or inline); nullptr for simple types
};

// Looks up the global elements and complex types of all schemas under "types" by local name. It
// holds bare pointers into the parsed tree, so the tree must outlive the index and every
// TSchemaField taken from it. Namespaces are not part of the key: when two schemas declare the
// same name, the later one replaces the earlier.
class TSchemaIndex {
public:
    explicit TSchemaIndex(const TXmlNode& definitions)
    {
        const TXmlNode* types = definitions.child(QStringLiteral("types"));
        if (!types)
            return;
        for (const TXmlNode* schema : types->childrenNamed(QStringLiteral("schema"))) {
            // Only declarations directly below a schema are indexed. Types written inline inside
            // an element have no name to look up and are reached through typeOf.
            for (const auto& decl : schema->children) {
                const QString name = decl->attribute(QStringLiteral("name"));
                if (decl->name == QLatin1String("element"))
                    m_elements.insert(name, decl.get());
                else if (decl->name == QLatin1String("complexType"))
                    m_types.insert(name, decl.get());
            }
        }
    }

    const TXmlNode* element(const QString& name) const { return m_elements.value(name); }

    // The structure an element declaration holds: inline, or named by its type attribute.
    const TXmlNode* typeOf(const TXmlNode& elementDecl) const
    {
        if (const TXmlNode* inlineType = elementDecl.child(QStringLiteral("complexType")))
            return inlineType;
        // The prefix is dropped before the lookup, so "tns:ProfileRow" is found as "ProfileRow". A
        // type that is not among the indexed complex types gives nullptr, which is how a simple
        // field is told from a structure.
        return m_types.value(LocalPart(elementDecl.attribute(QStringLiteral("type"))));
    }

    // The fields of a structure in order, inherited ones first.
    QList<TSchemaField> fields(const TXmlNode* complexType) const
    {
        QList<TSchemaField> out;
        QSet<const TXmlNode*> walked;
        addFields(complexType, out, walked, 0);
        return out;
    }

    // The single item element of an array structure (ArrayOfX holds a repeated X).
    TSchemaField arrayItem(const TXmlNode* arrayType) const
    {
        // With no field or more than one, the structure is not a plain array, and the result has
        // an empty name and a null type. Callers can pass that on, since a null structure simply
        // has no fields.
        const QList<TSchemaField> items = fields(arrayType);
        return items.size() == 1 ? items.first() : TSchemaField{};
    }

    TSchemaField field(const TXmlNode* complexType, const QString& name) const
    {
        for (const TSchemaField& f : fields(complexType))
            if (f.name == name)
                return f;
        return {};
    }

private:
    // Each structure adds its fields once per walk: a description whose structures name one base over
    // and over, or themselves, must not make the walk grow with every repetition.
    void addFields(const TXmlNode* complexType, QList<TSchemaField>& out, QSet<const TXmlNode*>& walked,
                   int depth) const
    {
        // The null test lets callers pass an unresolved type straight in. The walked set ends
        // cycles in the inheritance, and the depth limit bounds how far a chain of bases is
        // followed.
        if (!complexType || depth > 16 || walked.contains(complexType))
            return;
        walked.insert(complexType);
        collect(*complexType, out, walked, depth);
    }

    // Gathers the direct fields of a structure in document order. An element is recorded but not
    // entered, so the fields of nested structures stay out. Grouping nodes are entered at the same
    // depth because only a step to a base type counts as a level; their nesting is already bounded
    // by kMaxXmlDepth when the tree comes from ParseXmlTree.
    void collect(const TXmlNode& node, QList<TSchemaField>& out, QSet<const TXmlNode*>& walked,
                 int depth) const
    {
        for (const auto& c : node.children) {
            if (c->name == QLatin1String("element")) {
                out.append({c->attribute(QStringLiteral("name")), typeOf(*c)});
            } else if (c->name == QLatin1String("extension")) {
                const TXmlNode* base = m_types.value(LocalPart(c->attribute(QStringLiteral("base"))));
                // The base goes first so that inherited fields precede the extension's own: a type
                // that extends one with A and B and adds C yields A, B, C.
                addFields(base, out, walked, depth + 1);
                collect(*c, out, walked, depth);
            } else if (c->name == QLatin1String("sequence") || c->name == QLatin1String("all") ||
                       c->name == QLatin1String("complexContent") || c->name == QLatin1String("choice")) {
                collect(*c, out, walked, depth);
            }
        }
    }

    QHash<QString, const TXmlNode*> m_elements;
    QHash<QString, const TXmlNode*> m_types;
};

const TXmlNode* Named(const TXmlNode& parent, const QString& kind, const QString& name)
{
    for (const TXmlNode* n : parent.childrenNamed(kind))
        if (n->attribute(QStringLiteral("name")) == name)
            return n;
    return nullptr;
}

// The element a message's one part stands for.
QString MessageElement(const TXmlNode& definitions, const QString& messageQName)
{
    // A missing message, part or element attribute gives an empty string, not an error.
    // ReadOperation then finds no declaration for it and refuses the operation.
    const TXmlNode* message = Named(definitions, QStringLiteral("message"), LocalPart(messageQName));
    const TXmlNode* part = message ? message->child(QStringLiteral("part")) : nullptr;
    return part ? LocalPart(part->attribute(QStringLiteral("element"))) : QString();
}

QString SoapAction(const TXmlNode& definitions, const QString& operation)
{
    for (const TXmlNode* binding : definitions.childrenNamed(QStringLiteral("binding"))) {
        const TXmlNode* op = Named(*binding, QStringLiteral("operation"), operation);
        if (!op)
            continue;
        // Inside the binding's operation sits a protocol element that is also called "operation",
        // so name and namespace are both tested. A binding for another protocol has no match, and
        // the search goes on with the next binding. When none matches, the action stays empty,
        // which does not by itself refuse the description.
        for (const auto& c : op->children)
            if (c->name == QLatin1String("operation") && c->ns == kSoap11BindingNs)
                return c->attribute(QStringLiteral("soapAction"));
    }
    return {};
}

QByteArray SoapAddress(const TXmlNode& definitions)
{
    // The first SOAP 1.1 port found in document order wins; ports for other protocols are passed
    // over by the namespace test.
    for (const TXmlNode* service : definitions.childrenNamed(QStringLiteral("service")))
        for (const TXmlNode* port : service->childrenNamed(QStringLiteral("port")))
            for (const auto& c : port->children)
                if (c->name == QLatin1String("address") && c->ns == kSoap11BindingNs)
                    return c->attribute(QStringLiteral("location")).toUtf8();
    return {};
}

// The operation's names and the structure its answer's result holds.
std::optional<TFidelioOperationNames> ReadOperation(const TXmlNode& definitions, const TSchemaIndex& schema,
                                                    const QString& operation, const TXmlNode** resultType,
                                                    QString* reason)
{
    // The operation is looked for in the first portType of the document only.
    const TXmlNode* portType = definitions.child(QStringLiteral("portType"));
    const TXmlNode* op = portType ? Named(*portType, QStringLiteral("operation"), operation) : nullptr;
    if (!op) {
        *reason = QStringLiteral("no operation ") + operation;
        return std::nullopt;
    }
    const TXmlNode* input = op->child(QStringLiteral("input"));
    const TXmlNode* output = op->child(QStringLiteral("output"));
    TFidelioOperationNames names;
    names.soapAction = SoapAction(definitions, operation);
    names.requestWrapper =
        input ? MessageElement(definitions, input->attribute(QStringLiteral("message"))) : QString();
    names.responseWrapper =
        output ? MessageElement(definitions, output->attribute(QStringLiteral("message"))) : QString();
    const TXmlNode* requestDecl = schema.element(names.requestWrapper);
    const TXmlNode* responseDecl = schema.element(names.responseWrapper);
    const QList<TSchemaField> parameters =
        requestDecl ? schema.fields(schema.typeOf(*requestDecl)) : QList<TSchemaField>{};
    const QList<TSchemaField> results =
        responseDecl ? schema.fields(schema.typeOf(*responseDecl)) : QList<TSchemaField>{};
    // Exactly one field is required on each side, because the names hold one request parameter and
    // one result. SelectProfile with the single field "request", answered by SelectProfileResponse
    // with the single field "SelectProfileResult", passes. An undeclared wrapper counts as zero
    // fields and ends here too. The result type is written only after this check, and it is null
    // when the result is a simple type.
    if (parameters.size() != 1 || results.size() != 1) {
        *reason =
            QStringLiteral("the messages of ") + operation + QStringLiteral(" are not one wrapped parameter");
        return std::nullopt;
    }
    names.requestParameter = parameters.first().name;
    names.responseResult = results.first().name;
    *resultType = results.first().type;
    return names;
}

QString RowsItem(const TSchemaIndex& schema, const TXmlNode* responseType, const TXmlNode** rowType)
{
    // Goes from the answer structure to its Rows field, and from there to the one item of that
    // array. If Rows is an ArrayOfProfileRow that repeats ProfileRow, the name is "ProfileRow" and
    // rowType is its structure. If a step fails, the name is empty and rowType null, without a
    // check in between.
    const TSchemaField item = schema.arrayItem(schema.field(responseType, QStringLiteral("Rows")).type);
    *rowType = item.type;
    return item.name;
}

} // namespace

TFidelioServiceNames TFidelioServiceNames::Default(const QByteArray& address)
{
    const QString ns = QStringLiteral("http://tempuri.org/");
    TFidelioServiceNames n;
    n.targetNamespace = ns;
    n.address = address;
    n.selectReservation = DefaultOperation(ns, QStringLiteral("SelectReservation"));
    n.selectProfile = DefaultOperation(ns, QStringLiteral("SelectProfile"));
    n.postingCrm = DefaultOperation(ns, QStringLiteral("PostingCRM"));
    n.reservationRowItem = QStringLiteral("ReservationRow");
    n.accompanyingGuestItem = QStringLiteral("IsvWSReferencedProfile");
    n.profileRowItem = QStringLiteral("ProfileRow");
    return n;
}

std::optional<TFidelioServiceNames> ReadFidelioServiceDescription(const QByteArray& wsdl, QString* reason)
{
    QString parseError;
    const std::shared_ptr<TXmlNode> root = ParseXmlTree(wsdl, &parseError);
    if (!root) {
        *reason = QStringLiteral("not XML: ") + parseError;
        return std::nullopt;
    }
    if (root->name != QLatin1String("definitions")) {
        *reason = QStringLiteral("not a service description");
        return std::nullopt;
    }
    // The index and the answer pointers below refer to nodes owned by root, so root has to stay
    // alive until the function returns. The names handed back are strings of their own and do not
    // depend on the tree.
    const TSchemaIndex schema(*root);
    TFidelioServiceNames n;
    n.targetNamespace = root->attribute(QStringLiteral("targetNamespace"));
    n.address = SoapAddress(*root);
    const TXmlNode* reservationAnswer = nullptr;
    const TXmlNode* profileAnswer = nullptr;
    const TXmlNode* postingAnswer = nullptr;
    // Each operation is read only when the one before it succeeded, so reason keeps the first
    // failure. For the same reason, testing posting alone proves that all three have a value
    // before they are dereferenced.
    const auto reservation =
        ReadOperation(*root, schema, QStringLiteral("SelectReservation"), &reservationAnswer, reason);
    const auto profile =
        reservation ? ReadOperation(*root, schema, QStringLiteral("SelectProfile"), &profileAnswer, reason)
                    : std::nullopt;
    const auto posting =
        profile ? ReadOperation(*root, schema, QStringLiteral("PostingCRM"), &postingAnswer, reason)
                : std::nullopt;
    if (!posting)
        return std::nullopt;
    n.selectReservation = *reservation;
    n.selectProfile = *profile;
    n.postingCrm = *posting;
    const TXmlNode* reservationRow = nullptr;
    const TXmlNode* profileRow = nullptr;
    n.reservationRowItem = RowsItem(schema, reservationAnswer, &reservationRow);
    n.profileRowItem = RowsItem(schema, profileAnswer, &profileRow);
    n.accompanyingGuestItem =
        schema.arrayItem(schema.field(reservationRow, QStringLiteral("AccompanyingGuest")).type).name;
    // An empty item name stands for any step that failed in the Rows and AccompanyingGuest
    // lookups, so this one check covers them all.
    if (n.targetNamespace.isEmpty() || n.address.isEmpty() || n.reservationRowItem.isEmpty() ||
        n.profileRowItem.isEmpty() || n.accompanyingGuestItem.isEmpty()) {
        *reason = QStringLiteral("the description lacks the namespace, the address or the row types");
        return std::nullopt;
    }
    return n;
}

QByteArray FidelioServiceUrl(const QByteArray& location)
{
    // The search runs on a lower-cased copy, but the cut is made in the original, so the path
    // keeps its letter case: "/Service.asmx?WSDL" becomes "/Service.asmx". Whatever follows the
    // mark is cut off with it.
    const qsizetype mark = location.toLower().lastIndexOf("?wsdl");
    return mark >= 0 ? location.left(mark) : location;
}

QByteArray FidelioDescriptionUrl(const QByteArray& location)
{
    // Removing the ending first keeps it from being doubled when the location already has one.
    return FidelioServiceUrl(location) + "?wsdl";
}
