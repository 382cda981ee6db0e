// PMS answers through the engine and the real drivers: a verify or a payment is started, then the
// fuzzer's bytes arrive in pieces as the link or the HTTP client would hand them over. Generic XML over
// HTTP, Opera XML-POS and Protel over the link. Whatever arrives, the request ends (by the answer or by
// the time-out) and the engine is idle again.
#include "fuzzsupport.h"

#include "drivers/interfacetypes.h"
#include "engine/enginetypes.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"
#include "log/operatorlog.h"
#include "support/engineprobe.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {

struct TFuzzEngine {
    QTemporaryDir home;
    TOperatorLog log;
    TInterfaceTable types = BuiltInInterfaceTypes();
    std::unique_ptr<TPmsEngine> engine;

    TFuzzEngine()
    {
        QDir(home.path()).mkpath(QStringLiteral("data"));
        engine = std::make_unique<TPmsEngine>(home.path() + "/", &log, types);
        // Nothing listens there and the event loop never runs: no request leaves the process.
        engine->ConfigureGenericXml("127.0.0.1", "9", "/verify?room=*", "/addpayment?room=*&guestid=*&amount=*", true);
        engine->ConfigureOperaXmlPos("127.0.0.1", "9", "WS1", "1", "7", "1", true);
        engine->ConfigureProtel("127.0.0.1", "9", 1, 2, 1, 1, true);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzApplication();
    static TFuzzEngine fuzz;
    TPmsEngine& e = *fuzz.engine;
    TFuzzInput input(data, size);
    static const int kCodes[] = {InterfaceCodes::GenericXml, InterfaceCodes::OperaXmlPos, InterfaceCodes::Protel};
    const int code = kCodes[input.choice(3)];
    const bool payment = input.choice(2) == 1;
    const int pieceSize = 1 + input.choice(32) * 37;
    const bool nameCheck = input.choice(2) == 1;
    const QByteArray answer = input.rest();

    TEngineTestProbe::setInterface(e, code);
    e.SetNameCheck(nameCheck, 4);
    const QByteArray mac = "AA-BB-CC-DD-EE-01";
    e.VerifyGuest(mac, true, true, false, "100", "", "John", "Smith", "", QDate());
    if (payment && e.pendingKind() == TPendingKind::Verify) {
        TEngineTestProbe::timeOut(e);
        if (TTempDBEntry* entry = e.cache().find(mac))
            entry->VerifiedFound = true;
        e.PostCharge(mac, "Internet", 12.5);
    }
    const bool http = code == InterfaceCodes::GenericXml;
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
    // Replies the drivers started and closed are deleted later; do it now so memory stays flat.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (fuzz.log.lines().size() > 2000)
        fuzz.log.Clear();
    return 0;
}
