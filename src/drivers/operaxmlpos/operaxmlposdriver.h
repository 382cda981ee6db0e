#pragma once
#include "drivers/operaxmlpos/operaxmlposmodule.h"
#include "engine/driverkit.h"
#include "engine/enginetypes.h"
#include "engine/pmsdriver.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QTimer>
#include <optional>

// One guest of an Opera posting list; values as the PMS sent them (UTF-8), cut to their widths.
struct TPostListItem {
    static constexpr int kId = 20, kName = 200, kItemNo = 10;
    QByteArray RoomNumber;
    QByteArray ReservationId;
    QByteArray FirstName;
    QByteArray LastName;
    QByteArray ProfileId;
    QByteArray ItemNo; // 1-based position in the list
    QByteArray HotelId;
};
using TMicrosXMLArr = QList<TPostListItem>;

// The references a posting list carries for the hotspot's verify answer (the last value seen wins),
// in the code page like every text the gateway state holds.
// The posting's values taken from the guest's cache entry.
struct TOperaPosting {
    QByteArray Room;
    QByteArray ReservationId;
    QByteArray ProfileId;
    QByteArray LastName;
    QByteArray HotelId;
    QByteArray Item;
    QByteArray CheckNumber;
    TAmount Amount;
    qint32 Sequence = 0;
};

// Opera XML-POS (IFC 5009-313): the gateway is a point-of-sale workstation. It announces itself with a
// link description after each connect, asks for a room's guests with a posting inquiry and charges with
// a posting request. Every message is one XML element framed by STX and ETX.
class TOperaXmlPosDriver : public TConfiguredDriver<TOperaXmlPosSettings> {
public:
    explicit TOperaXmlPosDriver(TPmsEngine& engine);

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    void LinkConnected() override;
    void LinkDataArrived() override;

    // --- Messages (the element only; the link adds the framing) ---
    static QByteArray BuildLinkDescription(const QDateTime& now);
    static QByteArray BuildPostInquiry(const TOperaXmlPosSettings& settings, const QByteArray& room,
                                       qint32 sequence, const QDateTime& now);
    static QByteArray BuildPostRequest(const TOperaXmlPosSettings& settings, const TOperaPosting& posting,
                                       const QDateTime& now);
    // The amount in hundredths: 12.5 gives "1250", 0.5 gives "050".
    static QByteArray TotalAmountText(TAmount amount);
    // The message for a posting answer's status code; success is true only for "OK".
    static QByteArray AnswerStatusMessage(const QByteArray& code, bool& success);

    // --- Answers ---
    // Removes every complete keep-alive from the buffer, in one pass; true when one was removed.
    static bool RemoveKeepAlives(QByteArray& buffer);
    // The value of an attribute (its name in any case) in the text of an element, read as plain text
    // like the status; nothing when the element has no such attribute.
    static std::optional<QByteArray> AttributeText(const QByteArray& element, const QByteArray& name);
    // Reads the items of the posting list in the buffer (names of elements and attributes in any case).
    static TMicrosXMLArr ReadPostList(const QByteArray& buffer, TPostingReferences& references);
    // The first status code of the answer table whose text AnswerStatus="XX" the buffer holds; empty
    // when it holds none of them.
    static QByteArray ReadAnswerStatus(const QByteArray& buffer);

private:
    // What became of the answer buffer: still waiting, the request answered, or an answer to another
    // request set aside (what follows it is looked at again).
    enum class TEvaluation { Waiting, Answered, SetAside };

    void OnOperaLinkTimer();
    bool LinkUp();
    void Send(const QByteArray& element);
    void Awaiting(qint32 sequence, const QByteArray& room);
    bool HoldsWholeKeepAlive();
    void RemoveArrivedKeepAlives();
    TEvaluation EvaluateAnswer();
    TEvaluation EvaluateVerifyAnswer();
    TEvaluation EvaluatePaymentAnswer();
    bool SetAsideIfForAnotherRequest(qsizetype start, qsizetype end);
    QByteArray OtherRequestNamed(const QByteArray& element) const;
    void ReportItems(const TMicrosXMLArr& items, const TPostingReferences& references,
                     const QByteArray& text);

    QTimer m_linkTimer; // the link description after each connect
    // What the request in progress carried, as an answer echoes it.
    qint32 m_sequence = 0;
    QByteArray m_sentRoom;
    // The markers, each searched only in what arrived since the last look.
    TAnswerSearch m_keepAliveStart{"<LinkAlive", Qt::CaseInsensitive};
    TAnswerSearch m_keepAliveTagEnd{">"};
    TAnswerSearch m_keepAliveEndTag{"</LinkAlive>", Qt::CaseInsensitive};
    TAnswerSearch m_postListEnd{"</PostList>", Qt::CaseInsensitive};
    TAnswerSearch m_postAnswerStart{"<PostAnswer", Qt::CaseInsensitive};
    TAnswerSearch m_postAnswerEnd{"/>"};
};
