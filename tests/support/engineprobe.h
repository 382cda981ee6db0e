#pragma once
#include "engine/pmsengine.h"

// Sets engine states that the public operations reach only through a whole configuration or a PMS.
class TEngineTestProbe {
public:
    static void setInterface(TPmsEngine& e, int code) { e.m_interfaceId = code; }
    static void setGuestPays(TPmsEngine& e, bool on) { e.FGuestPays = on; }
    static void setPending(TPmsEngine& e, TPendingKind kind) { e.m_pending = kind; }
    // The engine's transport entry points, for feeding PMS answers without a socket.
    static void linkData(TPmsEngine& e, const QByteArray& bytes) { e.LinkDataArrived(bytes); }
    static void httpPiece(TPmsEngine& e, const QByteArray& piece) { e.HandleHttpAnswer(piece); }
    static void httpFinished(TPmsEngine& e, bool ok) { e.HandleHttpFinished(ok, QString(), false); }
    static void timeOut(TPmsEngine& e) { e.OnTimeoutTimer(); }
};
