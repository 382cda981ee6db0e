/*
 * Keeps what a test's subject asks of the engine and the endpoint, without doing any of it. A
 * configuration goes through Configure, which stores the whole value and appends the text that
 * Describe builds from it; name checks and disconnects add text of the same form to the same list,
 * so their order can be compared. The room-only and accent switches go to lists of their own. Some
 * public members work the other way: a test sets them to choose what the state query and the
 * endpoint's start answer.
 */
#pragma once
// A stand-in for the engine behind the settings seam: records every call as one text line, and an
// endpoint that records stop and start.
#include "app/core/endpointcontrol.h"
#include "app/core/engineconfigurator.h"
#include "drivers/clarity/claritymodule.h"
#include "drivers/cmnet/cmnetmodule.h"
#include "drivers/fidelio/fideliomodule.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "drivers/icg/icgmodule.h"
#include "drivers/innquest/innquestmodule.h"
#include "drivers/micros/microsmodule.h"
#include "drivers/operaxmlpos/operaxmlposmodule.h"
#include "drivers/protel/protelmodule.h"
#include "drivers/uhll/uhllmodule.h"
#include "drivers/winhms/winhmsmodule.h"
#include "engine/enginetypes.h"

#include <QByteArray>
#include <QList>

class RecordingEngine : public TEngineConfigurator {
public:
    QList<QByteArray> calls;
    // Kept apart from `calls`, which follow the Configure wiring of each type.
    QList<bool> roomOnlyCalls;
    QList<bool> ignoreAccentsCalls;
    TIcgStates icgStates = stClosed;

    static QByteArray B(bool b) { return b ? "true" : "false"; }
    static QByteArray N(qint32 n) { return QByteArray::number(n); }
    void Add(const QByteArray& name, const QList<QByteArray>& args)
    {
        // Gives texts such as SetNameCheck(true|6). An empty argument still leaves its bar, so the
        // others keep their places.
        calls.append(name + "(" + args.join('|') + ")");
    }

    // Each configuration is recorded as the type's Configure operation with its values, so a test reads
    // what the engine was handed in the words of the operation.
    void Configure(const TTypeConfiguration& c) override
    {
        configurations.append(c);
        calls.append(Describe(c));
    }
    QList<TTypeConfiguration> configurations;

    // The settings must hold exactly the type that belongs to the code, because std::any_cast
    // throws std::bad_any_cast for another one. Logicsware and unlisted codes do not look at the
    // settings, so those may be empty.
    static QByteArray Describe(const TTypeConfiguration& c)
    {
        // A host or port that was not given prints as a dash, which keeps it apart from one given
        // as an empty text.
        const QByteArray host = c.host.value_or("-"), port = c.port.value_or("-"), pays = B(c.guestPays);
        const auto call = [](const char* name, const QList<QByteArray>& args) {
            return QByteArray(name) + "(" + args.join('|') + ")";
        };
        const std::any& s = c.settings;
        namespace I = InterfaceCodes;
        switch (c.code) {
        case I::Protel: {
            const auto& p = std::any_cast<const TProtelSettings&>(s);
            return call("ConfigureProtel",
                        {host, port, N(p.productGroup), N(p.taxClass), N(p.outlet), N(p.user), pays});
        }
        case I::Clarity: {
            const auto& p = std::any_cast<const TClaritySettings&>(s);
            QList<QByteArray> args = {host,      B(p.ssl), N(p.category), p.wlapp, p.mgwlpn,
                                      p.service, p.user,   p.password,    pays};
            // The file name comes after the payment flag and only when there is one, so a line
            // without it is one argument shorter.
            if (!p.caFile.isEmpty())
                args.append(p.caFile);
            return call("ConfigureClarity", args);
        }
        case I::Logicsware: return call("ConfigureLogicsware", {host, pays});
        case I::InnQuest: {
            const auto& p = std::any_cast<const TInnQuestSettings&>(s);
            // InnQuest is recorded as a Micros configuration with 0 in front. It has no serial
            // link and no payment method, so fixed values fill the serial places and the line ends
            // one argument earlier than for Micros.
            return call("ConfigureMicros",
                        {"0", host, port, p.workstation, p.workstationNum, pays, "false", "", "0"});
        }
        case I::Micros:
        case I::IdsMicros: {
            const auto& p = std::any_cast<const TMicrosSettings&>(s);
            // The serial port and baud index show only on a serial link. On another link they
            // print as empty and 0, so values left over in the configuration do not reach the
            // recorded line.
            const bool serial = c.link == TLinkStart::Serial;
            return call("ConfigureMicros",
                        {c.code == I::Micros ? "1" : "2", host, port, p.workstation, p.workstationNum, pays,
                         B(serial), serial ? c.serialPort : QByteArray(),
                         serial ? N(c.baudRateIndex) : QByteArray("0"), p.paymentMethod});
        }
        case I::GenericXml: {
            const auto& p = std::any_cast<const TGenericXmlSettings&>(s);
            return call("ConfigureGenericXml", {host, port, p.verifyTemplate, p.paymentTemplate, pays});
        }
        case I::Cmnet: {
            const auto& p = std::any_cast<const TCmnetSettings&>(s);
            return call("ConfigureCmnet", {p.guestFile, p.paymentFile, pays});
        }
        case I::Fidelio: {
            const auto& p = std::any_cast<const TFidelioSettings&>(s);
            return call("ConfigureFidelio", {p.serviceLocation, p.departmentCode, pays, p.user, p.password,
                                             p.currency, p.description});
        }
        case I::Icg: {
            const auto& p = std::any_cast<const TIcgSettings&>(s);
            return call("ConfigureIcg",
                        {p.connectionText, pays, B(p.pricesFromHotspot), B(p.taxIncluded), p.articleCode});
        }
        case I::Winhms: {
            const auto& p = std::any_cast<const TWinhmsSettings&>(s);
            return call("ConfigureWinhms", {host, port, p.narration, p.revenueId, pays});
        }
        case I::OperaXmlPos: {
            const auto& p = std::any_cast<const TOperaXmlPosSettings&>(s);
            return call("ConfigureOperaXmlPos",
                        {host, port, p.workstationId, p.revenueCenter, p.waiterId, p.paymentMethod, pays});
        }
        case I::ComtrolUhll: {
            const auto& p = std::any_cast<const TUhllSettings&>(s);
            return call("ConfigureUhll", {host, port, p.dmmId});
        }
        }
        // A code without a case of its own leaves only its number in the line; host, port and
        // payment flag are not shown.
        return call("Configure", {N(c.code)});
    }

    void SetNameCheck(bool on, qint32 n) override { Add("SetNameCheck", {B(on), N(n)}); }
    void SetRoomOnlyVerification(bool allowed) override { roomOnlyCalls.append(allowed); }
    void SetIgnoreAccents(bool on) override { ignoreAccentsCalls.append(on); }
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
        // A start that fails leaves listening false even if it was true before, as when a restart
        // cannot get its port back.
        listening = startSucceeds;
        return startSucceeds;
    }
};
