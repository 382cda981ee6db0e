#pragma once
// The whole gateway (endpoint, engine, drivers) on loopback for the TCP PMS protocols: a hotspot client
// on one side, a protocol simulator on the other. Timings are shortened so time-outs and reconnects
// run in a fraction of a second.
#include "app/core/gatewayapp.h"
#include "engine/pmsengine.h"
#include "gateway/hotspothttpserver.h"
#include "journal/postingjournal.h"
#include "log/operatorlog.h"
#include "sim/simguest.h"
#include "sim/tcpsimulator.h"
#include "support/latejournal.h"
#include "support/temphome.h"
#include "support/unnamedverify.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class LinkGatewayFixture : public ::testing::Test {
protected:
    static constexpr int kEngineTimeoutMs = 400;
    static constexpr int kRequestWaitMs = 1200;
    static constexpr int kReconnectMs = 50;
    static constexpr int kOperaLinkMs = 100;

    static TTimings ShortTimings()
    {
        TTimings t;
        t.engineTimeoutMs = kEngineTimeoutMs;
        t.requestWaitMs = kRequestWaitMs;
        t.reconnectMs = kReconnectMs;
        t.operaLinkMs = kOperaLinkMs;
        return t;
    }
    // For answers the simulator trickles in (one byte a millisecond): on a loaded machine they take
    // longer than the short time-out, which must not be mistaken for a fault.
    static TTimings PatientTimings()
    {
        TTimings t = ShortTimings();
        t.engineTimeoutMs = 6000;
        t.requestWaitMs = 9000;
        return t;
    }

    void SetUp() override { startApp(); }

    void startApp()
    {
        TGatewayOptions options;
        options.home = home.path();
        options.port = 0;
        options.listen = QHostAddress::LocalHost;
        options.testServer = false;
        options.logToStderr = false;
        app = std::make_unique<TGatewayApp>(options);
        ASSERT_TRUE(app->start());
    }

    TPmsEngine& engine() { return *app->engine(); }

    bool waitConnected(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return app->state().PmsConnected; }, ms);
    }
    bool waitDisconnected(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return !app->state().PmsConnected; }, ms);
    }

    // One hotspot request; the answer body (empty when none came in time).
    QByteArray hotspotGet(const QByteArray& pathAndQuery) { return answerOf(startHotspotGet(pathAndQuery)); }

    // A hotspot request sent without waiting for its answer; answerOf waits for it.
    QNetworkReply* startHotspotGet(const QByteArray& pathAndQuery)
    {
        const QUrl url = QUrl::fromEncoded(
            "http://127.0.0.1:" + QByteArray::number(app->server().serverPort()) + pathAndQuery);
        return hotspot.get(QNetworkRequest(url));
    }
    QByteArray answerOf(QNetworkReply* reply)
    {
        QSignalSpy done(reply, &QNetworkReply::finished);
        const bool finished = done.wait(timings().requestWaitMs + 4000);
        const QByteArray body = finished ? reply->readAll() : QByteArray();
        reply->deleteLater();
        return body;
    }

    QByteArray verify(const QByteArray& mac, const QByteArray& room, const QByteArray& first,
                      const QByteArray& last, const QByteArray& extra = {})
    {
        return hotspotGet("/verify?ip=10.0.0.5&mac=" + mac + "&room=" + room + "&firstname=" + first +
                          "&lastname=" + last + extra);
    }

    QByteArray pay(const QByteArray& mac, const QByteArray& amount, const QByteArray& desc = "Internet")
    {
        return hotspotGet("/addpayment?ip=10.0.0.5&mac=" + mac + "&desc=" + desc + "&amount=" + amount);
    }

    static QByteArray element(const QByteArray& doc, const QByteArray& name)
    {
        const QByteArray open = "<" + name + ">";
        const qsizetype from = doc.indexOf(open);
        if (from < 0)
            return doc.contains("<" + name + "/>") ? QByteArray("") : "<missing " + name + ">";
        const qsizetype start = from + open.size();
        return doc.mid(start, doc.indexOf("</" + name + ">", start) - start);
    }
    static QByteArray status(const QByteArray& doc) { return element(doc, "Status"); }
    static QByteArray description(const QByteArray& doc) { return element(doc, "Description"); }

    int logCount(const QByteArray& text) const
    {
        int n = 0;
        for (const QByteArray& line : app->log().lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    bool logHas(const QByteArray& text) const { return logCount(text) > 0; }

    // The simulator answers its next request with the first of these chunks and writes each further one
    // a little later, so each reaches the gateway on its own.
    static void answerNextWith(TTcpSimulator& sim, const QList<QByteArray>& chunks)
    {
        sim.queueAnswer(chunks.first());
        QObject::connect(
            &sim, &TTcpSimulator::answerSent, &sim,
            [&sim, later = chunks.mid(1)] {
                for (qsizetype i = 0; i < later.size(); ++i)
                    QTimer::singleShot(int(i + 1) * 20, &sim,
                                       [&sim, chunk = later[i]] { sim.sendToAll(chunk); });
            },
            Qt::SingleShotConnection);
    }

    // Results the engine raised as successful (found, or booked) since the call, counted.
    std::shared_ptr<int> countSuccesses()
    {
        auto count = std::make_shared<int>(0);
        QObject::connect(&engine(), &TPmsEngine::verifyFinished, app.get(),
                         [count](const TVerifyOutcome& o) { *count += o.success ? 1 : 0; });
        QObject::connect(&engine(), &TPmsEngine::paymentFinished, app.get(),
                         [count](const TPaymentOutcome& o) { *count += o.success ? 1 : 0; });
        return count;
    }

    // The journal's rows, once everything queued is written.
    QList<TJournalRow> journalRows() { return JournalRowsOf(*app); }

    // The journal's newest late answer holds the room, the amount and what the PMS said, and is linked to
    // the row of the newest timed-out payment.
    void expectLateAnswerLinkedToTimeout(const QString& room, const QString& amount, const QString& pmsText)
    {
        ExpectLateAnswerLinkedToTimeout(journalRows(), room, amount, pmsText);
    }

    // What a type compares besides the names, as the tests state it (not read from the type's row).
    struct TCompared {
        bool reservationNumber = false;
        bool birthDate = false;
    };
    // The verifies of UnnamedVerifies for a room where a guest stays are Not Found and their device may
    // not pay. pmsRequests (when given) counts what reached the PMS: it grows only for a value the type
    // compares.
    void expectUnnamedVerifiesNotFound(const QByteArray& room, const std::function<qsizetype()>& pmsRequests,
                                       TCompared compared)
    {
        for (const TUnnamedVerify& c : UnnamedVerifies(room, "AA-00-00-00-00-B1")) {
            SCOPED_TRACE(c.what);
            const qsizetype before = pmsRequests ? pmsRequests() : 0;
            const QByteArray answer = hotspotGet(c.query);
            EXPECT_EQ(status(answer), "3") << answer.constData();
            EXPECT_EQ(description(answer), "Not Found");
            EXPECT_EQ(description(pay("AA-00-00-00-00-B1", "4.20")), "Guest not verified");
            if (pmsRequests) {
                const bool compares = (c.byReservationNumber && compared.reservationNumber) ||
                                      (c.byBirthDate && compared.birthDate);
                EXPECT_EQ(pmsRequests() > before, compares);
            }
        }
    }

    ScopedTimings shortTimings{ShortTimings()};
    TempHome home;
    std::unique_ptr<TGatewayApp> app;
    QNetworkAccessManager hotspot;
};

// The gateway with its PMS link on a protocol simulator that holds the sample hotel and the guests a
// test suite adds. A suite names its simulator and how its interface type is configured.
template <class TSim> class SimGatewayFixture : public LinkGatewayFixture {
protected:
    inline static const QByteArray kMacA = "AA-00-00-00-00-01";
    inline static const QByteArray kMacB = "AA-00-00-00-00-02";

    void SetUp() override
    {
        LinkGatewayFixture::SetUp();
        sim.setGuests(SampleGuests() + ExtraGuests());
        ASSERT_TRUE(sim.listen());
        connectToSim();
    }

    virtual QList<TSimGuest> ExtraGuests() const { return {}; }
    // The interface type's Configure operation for the simulator's port, and the endpoint's code.
    virtual void ConfigureForSim() = 0;

    void connectToSim()
    {
        ConfigureForSim();
        ASSERT_TRUE(waitConnected());
    }

    static TSimGuest ExtraGuest(const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                                const QByteArray& lastName)
    {
        TSimGuest g;
        g.room = room;
        g.resNo = resNo;
        g.firstName = firstName;
        g.lastName = lastName;
        g.profileId = "P" + resNo;
        g.hotelId = "H1";
        return g;
    }

    // The verifies of UnnamedVerifies for room 101 (a guest stays there) are Not Found and their device
    // may not pay. The PMS is asked only when the type compares the reservation number.
    void expectUnnamedVerifiesNotFound(bool comparesReservationNumber)
    {
        LinkGatewayFixture::expectUnnamedVerifiesNotFound("101", [this] { return sim.requests().size(); },
                                                          {.reservationNumber = comparesReservationNumber});
    }

    // With the link down a payment of a verified device is "Server Disconnected" (status 2) and a verify
    // "Not Connected" (status 7): nothing reaches the PMS, only what the type's posting frame counts
    // before the driver looks uses a sequence number, and the engine is free for the next guest.
    void expectRequestsRefusedWhileTheLinkIsDown(int sequenceUsedByThePayment)
    {
        ASSERT_EQ(status(verify(kMacA, "101", "john", "smith")), "1");
        engine().DisconnectPms();
        ASSERT_TRUE(waitDisconnected());
        sim.clearRecord();
        const qint32 sequence = engine().FSequence();

        const QByteArray payment = pay(kMacA, "5");
        EXPECT_EQ(status(payment), "2");
        EXPECT_EQ(description(payment), "Server Disconnected");
        const QByteArray again = verify(kMacA, "101", "john", "smith");
        EXPECT_EQ(status(again), "7");
        EXPECT_EQ(description(again), "Not Connected");
        EXPECT_EQ(engine().FSequence(),
                  sequence + sequenceUsedByThePayment); // an inquiry counts only when sent
        EXPECT_TRUE(sim.requests().isEmpty());
        EXPECT_EQ(int(engine().pendingKind()), 0);
    }

    TSim sim;
};
