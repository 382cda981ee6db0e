// The cloud reply and the answer documents from any field values: no value a guest or the PMS chose
// can add a pair of its own to a cloud reply or carry a control byte into it.
#include "fuzzsupport.h"

#include "gateway/cloudreply.h"
#include "gateway/hotspotanswers.h"

#include <algorithm>
#include <cstdlib>

// Splits the input into fields and puts the same raw values through the cloud reply, the verify
// document and the payment document. Results that are not checked are still built, so that a crash
// in a builder shows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput input(data, size);
    const int kind = input.choice(3);
    const int variant = input.choice(4);
    const bool upper = input.choice(2) == 1;
    // Fields are separated by the byte 0x1F. Padding to 12 makes f[0] to f[11] valid for short
    // input; further fields are ignored.
    QList<QByteArray> f = input.rest().split('\x1f');
    while (f.size() < 12)
        f.append(QByteArray());

    TCloudReply reply;
    reply.Kind = kind;
    // A variant of 3 wraps to 0, so the cast gets only 0, 1 or 2.
    reply.Variant = static_cast<TAnswerVariant>(variant % 3);
    TCloudReply::set(reply.Ip, f[0], TCloudReply::kIp);
    TCloudReply::set(reply.Mac, f[1], TCloudReply::kMac);
    TCloudReply::setUntrusted(reply.Room, f[2], TCloudReply::kRoom);
    TCloudReply::setUntrusted(reply.FirstName, f[3], TCloudReply::kName);
    TCloudReply::setUntrusted(reply.LastName, f[4], TCloudReply::kName);
    TCloudReply::setUntrusted(reply.Description, f[5], TCloudReply::kDescription);
    TCloudReply::setUntrusted(reply.Reference1, f[6], TCloudReply::kReference);
    TCloudReply::set(reply.Amount, f[7], TCloudReply::kAmount);
    // Only the fields stored through setUntrusted are checked; an '&' in one of them would begin
    // another pair.
    for (const QByteArray* value :
         {&reply.Room, &reply.FirstName, &reply.LastName, &reply.Description, &reply.Reference1})
        if (value->contains('&') || std::any_of(value->begin(), value->end(), IsControlByte))
            std::abort();
    BuildCloudReply(reply);

    TVerifyDocument verify;
    verify.InterfaceCode = kind;
    verify.Variant = reply.Variant;
    verify.Ip = f[0];
    verify.Mac = f[1];
    verify.Room = f[2];
    verify.FirstName = NameForDocument(f[3], upper);
    verify.LastName = NameForDocument(f[4], upper);
    verify.Reference1 = f[6];
    verify.Discount = f[8];
    verify.ResNumber = f[9];
    verify.Status = f[10];
    verify.Description = f[5];
    const QByteArray doc = BuildVerifyDocument(verify);
    // Whatever the fields hold, the document must end with its closing root tag.
    if (!doc.endsWith("</Results>\r\n"))
        std::abort();
    // The values are matched by position, so this list must follow the member order of
    // TPaymentDocument.
    TPaymentDocument payment{f[0], f[1], f[2], f[3], f[4], f[7], f[10], f[11]};
    BuildPaymentDocument(payment);
    return 0;
}
