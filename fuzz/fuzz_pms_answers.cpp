// PMS answers through the engine and the real drivers: a verify or a payment is started, then the
// fuzzer's bytes arrive in pieces as the link or the HTTP client would hand them over. Generic XML,
// Clarity and Logicsware over HTTP; Opera XML-POS, Protel, Micros, IDS-Micros, InnQuest, WINHMS and
// Comtrol UHLL over the link, which is connected to a loopback listener that swallows what the drivers
// send, so they get past their link-down refusal. Whatever arrives, the request ends (by the answer or
// by the time-out) and the engine is idle again.
#include "drivers/clarity/claritymodule.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "drivers/logicsware/logicswaremodule.h"
#include "drivers/micros/microsmodule.h"
#include "drivers/operaxmlpos/operaxmlposmodule.h"
#include "drivers/protel/protelmodule.h"
#include "drivers/uhll/uhllmodule.h"
#include "drivers/winhms/winhmsmodule.h"
#include "fuzzsupport.h"

#include "base/timing.h"
#include "drivers/typeregistry.h"
#include "engine/enginetypes.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "log/operatorlog.h"
#include "support/engineprobe.h"
#include "support/testamount.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {

// The other end of the PMS link: takes the connection and throws away whatever the drivers send. A
// connection the link closed (a time-out, an overlong answer) is deleted: the link connects anew for
// the next input, tens of thousands of times in a long run.
struct TSwallowingPms {
    QTcpServer server;
    TSwallowingPms()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

// The sequence file is written (and synced) on many requests: on a memory file system that costs nothing.
QString FuzzHomeTemplate()
{
    return QDir(QStringLiteral("/dev/shm")).exists()
               ? QStringLiteral("/dev/shm/roomgate-fuzz-XXXXXX")
               : QDir::tempPath() + QStringLiteral("/roomgate-fuzz-XXXXXX");
}

struct TFuzzEngine {
    QTemporaryDir home{FuzzHomeTemplate()};
    TOperatorLog log;
    TInterfaceTable types = BuiltInInterfaceTypes();
    TSwallowingPms pms;
    std::unique_ptr<TPmsEngine> engine;

    TFuzzEngine()
    {
        TTimings quick;
        quick.reconnectMs = 1; // a time-out that closes the link must not leave the next inputs without one
        setTimingsForTests(quick);
        QDir(home.path()).mkpath(QStringLiteral("data"));
        engine = std::make_unique<TPmsEngine>(home.path() + "/", &log, types);
        // The HTTP types ask a port nothing listens on, and the event loop runs only to keep the link
        // up, so no HTTP request is ever answered from outside.
        ConfigureGenericXml(*engine, "127.0.0.1", "9", "/verify?room=*",
                            "/addpayment?room=*&guestid=*&amount=*", true);
        ConfigureClarity(*engine, "127.0.0.1:9", false, 9999, "LIVXML", "CENTRAL1", "XML1", "user", "pass",
                         true);
        ConfigureLogicsware(*engine, "127.0.0.1:9", true);
        const QByteArray port = QByteArray::number(pms.server.serverPort());
        ConfigureOperaXmlPos(*engine, "127.0.0.1", port, "WS1", "1", "7", "1", true);
        ConfigureWinhms(*engine, "127.0.0.1", port, "Internet", "99", true);
        ConfigureUhll(*engine, "127.0.0.1", port, "12");
        ConfigureMicros(*engine, 0, "127.0.0.1", port, "WS1", "1", true, false, QByteArray(), 0);
        ConfigureMicros(*engine, 2, "127.0.0.1", port, "WS1", "1", true, false, QByteArray(), 0, "01");
        ConfigureMicros(*engine, 1, "127.0.0.1", port, "WS1", "1", true, false, QByteArray(), 0, "01");
        ConfigureProtel(*engine, "127.0.0.1", port, 1, 2, 1, 1, true);
        keepLinkUp();
    }

    void keepLinkUp()
    {
        QElapsedTimer clock;
        clock.start();
        while (engine->link().State() != TConnEnumState::connected && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzApplication();
    static TFuzzEngine fuzz;
    TPmsEngine& e = *fuzz.engine;
    TFuzzInput input(data, size);
    using namespace InterfaceCodes;
    static const int kCodes[] = {GenericXml, OperaXmlPos, Protel,   Clarity, Logicsware,
                                 Micros,     IdsMicros,   InnQuest, Winhms,  ComtrolUhll};
    const int code = kCodes[input.choice(int(std::size(kCodes)))];
    const bool payment = input.choice(2) == 1;
    const int pieceSize = 1 + input.choice(32) * 37;
    const bool nameCheck = input.choice(2) == 1;
    const QByteArray answer = input.rest();

    TEngineTestProbe::setInterface(e, code);
    e.SetNameCheck(nameCheck, 4);
    const QByteArray mac = "AA-BB-CC-DD-EE-01";
    e.VerifyGuest(mac, true, true, false, "100", "", "John", "Smith", "", QDate());
    if (payment && e.pendingKind() == TPendingKind::Verify) {
        // The verify ends as if answered; a time-out here would close the link for some types.
        TEngineTestProbe::setPending(e, TPendingKind::None);
        if (TTempDBEntry* entry = e.cache().find(mac))
            entry->VerifiedFound = true;
        e.PostCharge(mac, "Internet", AmountOf("12.5"));
    }
    const bool http = e.interfaceTypes().row(code).transport == TTransport::Http;
    for (qsizetype at = 0; at < answer.size() && e.pendingKind() != TPendingKind::None; at += pieceSize) {
        if (http)
            TEngineTestProbe::httpPiece(e, answer.mid(at, pieceSize));
        else
            TEngineTestProbe::linkData(e, answer.mid(at, pieceSize));
    }
    if (http && e.pendingKind() != TPendingKind::None)
        TEngineTestProbe::httpFinished(e, true);
    if (e.pendingKind() != TPendingKind::None)
        TEngineTestProbe::timeOut(e);
    if (e.pendingKind() != TPendingKind::None)
        std::abort(); // the time-out always frees the engine
    if (e.Answer().size() > TPmsEngine::kMaxAnswerBytes)
        std::abort();
    // Replies the drivers started and closed are deleted later; do it now so memory stays flat. Now and
    // then the loop runs, so what the link drivers wrote reaches the swallowing end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    static int runs = 0;
    if (++runs % 256 == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    fuzz.keepLinkUp();
    if (fuzz.log.lines().size() > 2000)
        fuzz.log.Clear();
    return 0;
}
