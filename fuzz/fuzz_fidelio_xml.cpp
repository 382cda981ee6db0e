// The Fidelio readers on any bytes: a SOAP answer of one of the three operations (with the built-in
// names, then its guests or profile rows), or a service description. A tree the reader accepts is never
// deeper than its limit and hangs together; what the readers give is whole and within its widths.
#include "fuzzsupport.h"

#include "drivers/fidelio/fideliomessages.h"
#include "drivers/fidelio/fidelioservice.h"
#include "drivers/fidelio/fidelioxml.h"

#include <cstdlib>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Walks the tree with a list of its own, as deep as it may be.
void CheckTree(const TXmlNode& root)
{
    QList<QPair<const TXmlNode*, int>> pending{{&root, 1}};
    while (!pending.isEmpty()) {
        const auto [node, depth] = pending.takeLast();
        Require(depth <= kMaxXmlDepth);
        for (const auto& c : node->children) {
            Require(c->parent == node);
            pending.append({c.get(), depth + 1});
        }
    }
}

void CheckAnswer(const QByteArray& body, int operation)
{
    const TFidelioServiceNames names =
        TFidelioServiceNames::Default("http://127.0.0.1/fidisvws20/Service.asmx");
    const TFidelioOperationNames& op = operation == 0   ? names.selectReservation
                                       : operation == 1 ? names.selectProfile
                                                        : names.postingCrm;
    const TFidelioAnswer answer = ReadFidelioAnswer(body, op);
    if (answer.document)
        CheckTree(*answer.document);
    Require(answer.failure.isEmpty() == (answer.result != nullptr));
    if (!answer.failure.isEmpty())
        return;
    using R = TFidelioGuestRecord;
    for (const R& g : ReadReservationGuests(answer, names))
        Require(g.firstName.size() <= R::kName && g.lastName.size() <= R::kName &&
                g.guestNum.size() <= R::kField && g.room.size() <= R::kField &&
                g.profileId.size() <= R::kField);
    for (const TFidelioProfileRow& row : ReadProfileRows(answer, names))
        Require(row.firstName.size() <= R::kName && row.lastName.size() <= R::kName);
}

void CheckDescription(const QByteArray& wsdl)
{
    if (const std::shared_ptr<TXmlNode> root = ParseXmlTree(wsdl))
        CheckTree(*root);
    QString reason;
    const std::optional<TFidelioServiceNames> names = ReadFidelioServiceDescription(wsdl, &reason);
    Require(names.has_value() == reason.isEmpty());
    if (names)
        Require(!names->targetNamespace.isEmpty() && !names->address.isEmpty() &&
                !names->reservationRowItem.isEmpty() && !names->profileRowItem.isEmpty() &&
                !names->accompanyingGuestItem.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput input(data, size);
    const int kind = input.choice(4); // the three operations' answers, then the description
    const QByteArray bytes = input.rest();
    if (kind < 3)
        CheckAnswer(bytes, kind);
    else
        CheckDescription(bytes);
    return 0;
}
