#pragma once
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// A CMNET PMS on a folder: it writes the guest file (OUTFRONT.TXT) the gateway reads and takes the
// charge lines the gateway appends to the payment file (INFRONT.TXT), removing them as the PMS does
// once it has booked them.
class TCmnetSimulator {
public:
    explicit TCmnetSimulator(const QString& folder);

    QString guestFile() const;
    QString paymentFile() const;

    // One check-in line, "CHIN room dd/mm/yyyy dd/mm/yyyy first last".
    static QByteArray CheckIn(const QByteArray& room, const QDate& arrival, const QDate& departure,
                              const QByteArray& first, const QByteArray& last);
    // Writes the guest file with these lines (CR LF after each); replaces what was there.
    void WriteGuestFile(const QList<QByteArray>& lines) const;
    // The sample hotel in house today: 101 JOHN SMITH, 102 MARY JONES and PETER BROWN.
    void WriteSampleGuests(const QDate& today) const;

    // The complete charge lines now in the payment file, taken out of it (booked).
    QList<QByteArray> TakePaymentLines() const;
    // The payment file's bytes, left as they are.
    QByteArray PaymentFileBytes() const;

private:
    QString m_folder;
};
