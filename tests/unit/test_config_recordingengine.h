#pragma once
// A stand-in for the engine behind the settings seam: records every call as one text line, and an
// endpoint that records stop and start.
#include "app/core/endpointcontrol.h"
#include "app/core/engineconfigurator.h"

#include <QByteArray>
#include <QList>

class RecordingEngine : public TEngineConfigurator {
public:
    QList<QByteArray> calls;
    // Kept apart from `calls`, which follow the Configure wiring of each type.
    QList<bool> roomOnlyCalls;
    QList<bool> ignoreAccentsCalls;
    QByteArrayList clarityCaFiles; // kept apart so the Configure sequences stay as they are
    TIcgStates icgStates = stClosed;

    static QByteArray B(bool b) { return b ? "true" : "false"; }
    static QByteArray N(qint32 n) { return QByteArray::number(n); }
    void Add(const QByteArray& name, const QList<QByteArray>& args)
    {
        calls.append(name + "(" + args.join('|') + ")");
    }

    void ConfigureProtel(const QByteArray& a, const QByteArray& p, qint32 g, qint32 t, qint32 o, qint32 u,
                         bool pays) override
    {
        Add("ConfigureProtel", {a, p, N(g), N(t), N(o), N(u), B(pays)});
    }
    void ConfigureClarity(const QByteArray& a, bool ssl, qint32 c, const QByteArray& w, const QByteArray& m,
                          const QByteArray& s, const QByteArray& u, const QByteArray& pw, bool pays) override
    {
        Add("ConfigureClarity", {a, B(ssl), N(c), w, m, s, u, pw, B(pays)});
    }
    void ConfigureLogicsware(const QByteArray& a, bool pays) override
    {
        Add("ConfigureLogicsware", {a, B(pays)});
    }
    void ConfigureMicros(int k, const QByteArray& a, const QByteArray& p, const QByteArray& w,
                         const QByteArray& wn, bool pays, bool com, const QByteArray& cn, int baud) override
    {
        Add("ConfigureMicros", {N(k), a, p, w, wn, B(pays), B(com), cn, N(baud)});
    }
    void ConfigureGenericXml(const QByteArray& a, const QByteArray& p, const QByteArray& v,
                             const QByteArray& pt, bool pays) override
    {
        Add("ConfigureGenericXml", {a, p, v, pt, B(pays)});
    }
    void ConfigureCmnet(const QByteArray& g, const QByteArray& p, bool pays) override
    {
        Add("ConfigureCmnet", {g, p, B(pays)});
    }
    void SetFidelioService(const QByteArray& l, const QByteArray& s, const QByteArray& p) override
    {
        Add("SetFidelioService", {l, s, p});
    }
    void ConfigureFidelio(const QByteArray& d, bool pays, const QByteArray& u, const QByteArray& pw,
                          const QByteArray& c, const QByteArray& ds) override
    {
        Add("ConfigureFidelio", {d, B(pays), u, pw, c, ds});
    }
    void ConfigureIcg(const QByteArray& cs, bool pays, bool pr, bool tax, const QByteArray& art) override
    {
        Add("ConfigureIcg", {cs, B(pays), B(pr), B(tax), art});
    }
    void ConfigureWinhms(const QByteArray& a, const QByteArray& p, const QByteArray& n, const QByteArray& r,
                         bool pays) override
    {
        Add("ConfigureWinhms", {a, p, n, r, B(pays)});
    }
    void ConfigureOperaXmlPos(const QByteArray& a, const QByteArray& p, const QByteArray& w,
                              const QByteArray& r, const QByteArray& wt, const QByteArray& pm,
                              bool pays) override
    {
        Add("ConfigureOperaXmlPos", {a, p, w, r, wt, pm, B(pays)});
    }
    void ConfigureUhll(const QByteArray& a, const QByteArray& p, const QByteArray& d) override
    {
        Add("ConfigureUhll", {a, p, d});
    }
    void SetNameCheck(bool on, qint32 n) override { Add("SetNameCheck", {B(on), N(n)}); }
    void SetRoomOnlyVerification(bool allowed) override { roomOnlyCalls.append(allowed); }
    void SetIgnoreAccents(bool on) override { ignoreAccentsCalls.append(on); }
    void SetClarityCaFile(const QByteArray& path) override { clarityCaFiles.append(path); }
    void SetMicrosPaymentMethod(const QByteArray& m) override { Add("SetMicrosPaymentMethod", {m}); }
    void DisconnectPms() override { Add("DisconnectPms", {}); }
    TIcgStates IcgConnectionStates() const override { return icgStates; }
};

class RecordingEndpoint : public TEndpointControl {
public:
    QList<QByteArray> calls;
    bool startSucceeds = true;
    bool listening = true;
    void stop() override
    {
        calls.append("stop");
        listening = false;
    }
    bool start() override
    {
        calls.append("start");
        listening = startSucceeds;
        return startSucceeds;
    }
};
