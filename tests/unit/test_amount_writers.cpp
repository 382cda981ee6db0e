// Every interface type's amount writer on the same amounts, read from the hotspot's decimal text: the
// hundredths are rounded half away from zero (2.675 is 2.68, where a binary double writes 2.67), large
// amounts keep every digit, and zero is written as each protocol writes it.
#include "drivers/clarity/clarityrequest.h"
#include "drivers/cmnet/cmnetfiles.h"
#include "drivers/fidelio/fideliomessages.h"
#include "drivers/genericxml/genericxmlurl.h"
#include "drivers/innquest/innquestdriver.h"
#include "drivers/logicsware/logicswaredriver.h"
#include "drivers/micros/microsdriver.h"
#include "drivers/operaxmlpos/operaxmlposdriver.h"
#include "drivers/protel/proteldriver.h"
#include "drivers/uhll/uhlldriver.h"
#include "drivers/winhms/winhmsdriver.h"
#include "support/testamount.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A fixed time keeps the requests that carry a date or time the same on every run.
const QDateTime kNow(QDate(2024, 5, 10), QTime(9, 5, 4));
// 18 bytes wide: 4 for the number and 14 for the padded name. The fixed offsets used for InnQuest
// and Micros below are read from text built with this header.
const QByteArray kMicrosHeader = QByteArray("   1") + "CompName      ";

// Every match of the pattern's first group in the text, in order.
QList<QByteArray> Captured(const QByteArray& text, const char* pattern)
{
    // The pattern must have a capturing group. No match gives an empty list, which the test treats
    // as a failure instead of as nothing to compare.
    QList<QByteArray> found;
    auto it = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(QString::fromLatin1(text));
    while (it.hasNext())
        found << it.next().captured(1).toLatin1();
    return found;
}

// How a protocol writes an amount: "dotted" is two decimals and a point, "cmnet" at least six integer
// digits and a comma, "hundredths" the dotted text without its point.
enum class TForm { Dotted, Cmnet, Hundredths };

// The writer returns a list because some requests carry the amount more than once, and every copy
// has to match.
struct TWriter {
    const char* type;
    TForm form;
    // The amount fields of the request the type's driver builds, as written.
    std::function<QList<QByteArray>(TAmount)> write;
};

// Each row has the driver's own code build a request and then cuts the amount out of the result,
// so the test covers the text as built, not a separate formatting helper. A new type needs one row
// here and, if it writes amounts differently, a new TForm with its column in the cases.
const TWriter kWriters[] = {
    {"Protel", TForm::Dotted,
     [](TAmount a) {
         TProtelPosting p;
         p.Amount = a;
         return Captured(TProtelDriver::BuildCloseInvoice(p), "<TotalAmount>([^<]*)</TotalAmount>");
     }},
    {"Clarity", TForm::Dotted,
     [](TAmount a) {
         TClarityPosting p;
         p.amount = a;
         return Captured(ClarityPostingDocument(p), "<Amount>([^<]*)</Amount>");
     }},
    {"Logicsware", TForm::Dotted,
     [](TAmount a) { return Captured(TLogicswareDriver::ChargeUrl("pms", "12", a), "&amount=(.*)$"); }},
    {"InnQuest", TForm::Dotted,
     [](TAmount a) {
         TInnQuestPosting p;
         p.Amount = a;
         // The amount is read from two neighbouring columns of ten, bytes 78 to 87 and 88 to 97.
         // Trimming drops the padding, so alignment within a column is not checked.
         const QByteArray text = TInnQuestDriver::BuildPostingText(kMicrosHeader, p);
         return QList<QByteArray>{text.mid(78, 10).trimmed(), text.mid(88, 10).trimmed()};
     }},
    {"Micros", TForm::Dotted,
     [](TAmount a) {
         TMicrosPosting p;
         p.Amount = a;
         return QList<QByteArray>{TMicrosDriver::BuildPostingText(kMicrosHeader, p).mid(88, 10).trimmed()};
     }},
    {"Generic XML", TForm::Dotted,
     [](TAmount a) {
         return Captured(GenericXmlPaymentPath("/addpayment?room=*&guestid=*&amount=*", "1", "0", a),
                         "&amount=(.*)$");
     }},
    {"CMNET", TForm::Cmnet,
     [](TAmount a) { return Captured(CmnetPaymentLine("101", a, kNow), " 5 (\\S+) HSIA 1$"); }},
    {"Fidelio", TForm::Dotted,
     [](TAmount a) {
         TFidelioPosting p;
         p.price = a;
         p.postingDate = kNow.date();
         const QByteArray crm = BuildPostingCrm(TFidelioServiceNames::Default("http://127.0.0.1/s.asmx"),
                                                TFidelioAuth{"gateway", "pw"}, p);
         // The pattern ties Value to the Price element around it, so other Value elements in the
         // message are not picked up.
         return Captured(crm, "<Price>\\s*<Value>([^<]*)</Value>");
     }},
    {"WINHMS", TForm::Dotted,
     [](TAmount a) {
         TWinhmsPosting p;
         p.Amount = a;
         // Index 6 is the seventh field between the bars. value() returns an empty array when
         // there are fewer, so a short message fails the comparison instead of reading out of
         // range.
         return QList<QByteArray>{TWinhmsDriver::BuildPosting(p, kNow).split('|').value(6)};
     }},
    {"Opera XML-POS", TForm::Hundredths,
     [](TAmount a) {
         TOperaPosting p;
         p.Amount = a;
         const QByteArray request = TOperaXmlPosDriver::BuildPostRequest(TOperaXmlPosSettings(), p, kNow);
         // Both attributes are captured wherever they occur. The non-capturing group around their
         // names leaves the amount as group 1, the one Captured() reads.
         return Captured(request, "(?:TotalAmount|Subtotal1)=\"([^\"]*)\"");
     }},
    {"UHLL", TForm::Dotted,
     [](TAmount a) {
         // Skips 149 and exactly three digits before capturing, since the amount follows them
         // without a separator: "1490012.68" would give "2.68".
         return Captured(TUhllDriver::BuildPosting("333", 42, "1203", a), "149\\d{3}([0-9.]+)");
     }},
};

// The amount as sent, then the text expected in each form. Expected values are written out by
// hand, not computed, so they cannot share a rounding mistake with the writers.
struct TAmountCase {
    const char* sent;
    const char* dotted;
    const char* cmnet;
    const char* hundredths;
};

const TAmountCase kCases[] = {
    {"2.675", "2.68", "000002,68", "268"},
    {"2.665", "2.67", "000002,67", "267"},
    {"1.005", "1.01", "000001,01", "101"},
    {"0.005", "0.01", "000000,01", "001"},
    {"0.0049", "0.00", "000000,00", "000"},
    {"999.995", "1000.00", "001000,00", "100000"},
    {"1234567.891", "1234567.89", "1234567,89", "123456789"},
    {"1234567.895", "1234567.90", "1234567,90", "123456790"},
    {"0", "0.00", "000000,00", "000"},
};

QByteArray Expected(const TAmountCase& c, TForm form)
{
    switch (form) {
    case TForm::Dotted: return c.dotted;
    case TForm::Cmnet: return c.cmnet;
    case TForm::Hundredths: return c.hundredths;
    }
    // Reached only by a value outside the enum; the empty result matches no expected text.
    return {};
}

TEST(AmountWriters, EveryTypeWritesTheRoundedHundredths)
{
    for (const TWriter& w : kWriters) {
        for (const TAmountCase& c : kCases) {
            // Names the type and the amount in a failure, which would otherwise show only the two
            // texts.
            SCOPED_TRACE(std::string(w.type) + ", " + c.sent);
            const QList<QByteArray> fields = w.write(AmountOf(c.sent));
            // Without this, a pattern that found nothing would pass, as the loop below would have
            // no field to compare. It ends the whole test, so later rows are not tried.
            ASSERT_FALSE(fields.isEmpty());
            for (const QByteArray& field : fields)
                EXPECT_EQ(field, Expected(c, w.form));
        }
    }
}

} // namespace
