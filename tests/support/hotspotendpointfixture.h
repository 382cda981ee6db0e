// The hotspot endpoint in process: the real HTTP server on a loopback port in front of the interface
// API and an engine whose driver only records what it is asked, so a test decides every PMS answer.
#pragma once

#include "base/timing.h"
#include "drivers/typeregistry.h"
#include "engine/pmsengine.h"
#include "gateway/hotspotgethandler.h"
#include "gateway/hotspothttpserver.h"
#include "gateway/interfaceapi.h"
#include "gateway/settingsroute.h"
#include "log/operatorlog.h"
#include "support/engineprobe.h"
#include "support/rawhttpclient.h"
#include "support/recordingdriver.h"
#include "support/temphome.h"

#include <QTest>
#include <memory>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

inline const QByteArray kBusy = "ERROR: Working on previous request... Please try again.";
inline const QByteArray kNotConnected = "ERROR: Remote Server is not connected... Please try again.";

// A settings route that writes nothing: it records the lines of each call and returns a fixed
// text. SetUp() does not connect it, so a test that needs it has to.
class TTestSettingsRoute : public TSettingsRoute {
public:
    QList<QList<QByteArray>> calls;
    bool fail = false;
    QByteArray handleSettings(const QList<QByteArray>& lines) override
    {
        // Recorded before fail is looked at, so a test can also check what a failing call was
        // given.
        calls.append(lines);
        if (fail)
            throw std::runtime_error("cannot write settings");
        return "SETTINGS-DOC";
    }
};

// The uneven spaces, tabs and CRLF in the DTD are part of the text, so tidying them changes the
// bytes a test compares. The interface is fixed at 6, and values go in without XML escaping.
inline QByteArray verifyDocument(const QByteArray& ip, const QByteArray& mac, const QByteArray& room,
                                 const QByteArray& first, const QByteArray& last, const QByteArray& status,
                                 const QByteArray& description)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<!DOCTYPE Results [\r\n"
           "<!ELEMENT Results ((Result+))>\r\n"
           "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Status ,Description ))>\r\n"
           "\t<!ELEMENT Interface (#PCDATA)>\r\n"
           "\t<!ELEMENT IP (#PCDATA)>\r\n"
           "\t<!ELEMENT MAC (#PCDATA)>\r\n"
           "\t<!ELEMENT Room (#PCDATA)>\r\n"
           "\t<!ELEMENT FirstName (#PCDATA)>\r\n"
           "\t<!ELEMENT LastName (#PCDATA)>\r\n"
           "\t<!ELEMENT Status (#PCDATA)>\r\n"
           "\t<!ELEMENT Description (#PCDATA)>\r\n"
           "]>\r\n"
           "<Results><Result><Interface>6</Interface><IP>" +
           ip + "</IP><MAC>" + mac + "</MAC><Room>" + room + "</Room><FirstName>" + first +
           "</FirstName><LastName>" + last + "</LastName><Status>" + status + "</Status><Description>" +
           description + "</Description></Result></Results>\r\n";
}

inline QByteArray tagValue(const QByteArray& doc, const QByteArray& tag)
{
    // Finds the first such element. In "<Status>1</Status>" start is 0 and end is 9, so one byte
    // is taken from position 8. An empty element gives an empty value, unlike an absent one, which
    // gives "<missing>".
    const qsizetype start = doc.indexOf("<" + tag + ">");
    const qsizetype end = doc.indexOf("</" + tag + ">");
    if (start < 0 || end < 0)
        return "<missing>";
    return doc.mid(start + tag.size() + 2, end - start - tag.size() - 2);
}

// The pairs of a cloud reply in order; values never contain "&" in these tests.
inline QList<QPair<QByteArray, QByteArray>> cloudPairs(const QByteArray& body)
{
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const QByteArray& part : body.split('&')) {
        // Only the first "=" separates: "a=1=2" gives "a" and "1=2".
        const qsizetype eq = part.indexOf('=');
        pairs.append({part.left(eq), part.mid(eq + 1)});
    }
    return pairs;
}

// The log without time stamps: entries lose their "[...]  " prefix, empty lines are left out.
inline QByteArrayList logTexts(const TOperatorLog& log)
{
    QByteArrayList texts;
    for (const QByteArray& line : log.lines()) {
        if (line.isEmpty())
            continue;
        // In "[12:00:01]  Started" the mark is found at 9 and the text begins 3 bytes later, at
        // 12. A line without the bracket or the mark stays whole.
        const qsizetype cut = line.startsWith('[') ? line.indexOf("]  ") : -1;
        texts << (cut > 0 ? line.mid(cut + 3) : line);
    }
    return texts;
}

// Each pair is first name, then surname. The order is kept, the other guest fields stay at their
// defaults, and an empty list gives a result without guests.
inline TGuestSearchResult guests(const QList<QPair<QByteArray, QByteArray>>& names)
{
    TGuestSearchResult r;
    for (const auto& n : names) {
        TGuestData g;
        g.FirstName = n.first;
        g.Surname = n.second;
        r.Guests.append(g);
    }
    return r;
}

class HotspotEndpoint : public ::testing::Test {
protected:
    // The order matters: each member is built from those above it (engine from home and log,
    // handler from api, server from handler) and destroyed before them.
    TempHome home;
    TOperatorLog log;
    GatewayState state;
    TPmsEngine engine{home.path() + "/", &log, BuiltInInterfaceTypes()};
    TInterfaceApi api{state, &log};
    THotspotGetHandler handler{api};
    THotspotHttpServer server{&handler};
    TTestSettingsRoute settingsRoute;
    // Owned by the engine once SetUp() has handed it over; this pointer is only for looking at it
    // and must not be deleted.
    RecordingDriver* driver = nullptr;

    void SetUp() override
    {
        api.attachEngine(&engine);
        driver = new RecordingDriver(engine);
        engine.ReplaceDriver(InterfaceCodes::GenericXml, std::unique_ptr<TPmsDriver>(driver));
        // The probe selects the interface without a configuration run. The code has to match the
        // one the driver was put under and the one in state, which is set separately below.
        TEngineTestProbe::setInterface(engine, InterfaceCodes::GenericXml);
        TEngineTestProbe::setGuestPays(engine, true);
        state.InterfaceCode = InterfaceCodes::GenericXml;
        server.setListenAddress(QHostAddress::LocalHost);
        // The system picks a free port, so port() is of use only after start().
        server.setPort(0);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }

    quint16 port() const { return server.serverPort(); }
    // Belongs between sending a request and finishing it: the engine can be given an answer only
    // once the request has come through the server to the api.
    bool waitUntilWaiting()
    {
        return QTest::qWaitFor([this] { return api.isWaiting(); }, 5000);
    }

    // One GET on a fresh connection.
    std::optional<TRawResponse> get(const QByteArray& target)
    {
        // For requests answered without the PMS. One that waits for it needs the steps of
        // verifyGuest(), with the PMS answer given between get() and next().
        TRawHttpClient client(port());
        client.get(target);
        return client.next();
    }

    // A verify that the PMS answers "Found" for the given names; leaves a cache entry for the MAC.
    void verifyGuest(const QByteArray& mac, const QByteArray& room, const QByteArray& last)
    {
        // A failed ASSERT leaves only this helper, and the calling test goes on unless it checks
        // for a fatal failure itself.
        TRawHttpClient client(port());
        client.get("/verify?room=" + room + "&lastname=" + last + "&mac=" + mac);
        ASSERT_TRUE(waitUntilWaiting());
        // The PMS names the guest Anna with the surname asked for, so the names agree with the
        // request.
        engine.FinishPendingVerify(true, "Found", guests({{"Anna", last}}), "raw");
        const auto r = client.next();
        ASSERT_TRUE(r);
        ASSERT_EQ(tagValue(r->body, "Status"), "1");
    }
};
