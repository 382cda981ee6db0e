// What a PMS answer costs the gateway when it arrives in many small pieces, for every link and HTTP
// driver: a verify is started, then a 1 MiB answer (the engine's cap) is handed to the engine one byte
// at a time, as a slow or hostile PMS can make the socket deliver it. Each piece should cost only its
// own bytes, so the whole answer costs about what it costs in one piece. Also a burst of 60,000 Opera
// keep-alives in one piece (and in 64 KiB pieces) followed by the verify's answer.
//
// The link drivers talk to a loopback listener that swallows what they send (so they get past their
// link-down refusal); the HTTP drivers' requests go nowhere, their answers are handed over directly.
//
// Usage: bench_answer_pieces [--benchmark_filter=REGEX]
#include "base/textroutines.h"
#include "base/timing.h"
#include "drivers/clarity/claritymodule.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "drivers/logicsware/logicswaremodule.h"
#include "drivers/micros/microsmodule.h"
#include "drivers/operaxmlpos/operaxmlposmodule.h"
#include "drivers/protel/protelmodule.h"
#include "drivers/typeregistry.h"
#include "drivers/uhll/uhlldriver.h"
#include "drivers/uhll/uhllmodule.h"
#include "drivers/winhms/winhmsmodule.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"
#include "log/operatorlog.h"
#include "support/engineprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

namespace {

constexpr qsizetype kAnswerBytes = TPmsEngine::kMaxAnswerBytes;
constexpr int kKeepAlives = 60000;
const QByteArray kMac = "AA-BB-CC-DD-EE-01";

// The other end of the PMS link: takes each connection and throws away whatever the drivers send.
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

// One engine configured for every driver; the bench picks the active one.
struct TBenchEngine {
    QTemporaryDir home;
    TOperatorLog log;
    TInterfaceTable types = BuiltInInterfaceTypes();
    TSwallowingPms pms;
    std::unique_ptr<TPmsEngine> engine;

    TBenchEngine()
    {
        QDir(home.path()).mkpath(QStringLiteral("data"));
        engine = std::make_unique<TPmsEngine>(home.path() + "/", &log, types);
        ConfigureGenericXml(*engine, "127.0.0.1", "9", "/verify?room=*",
                            "/addpayment?room=*&guestid=*&amount=*", true);
        ConfigureClarity(*engine, "127.0.0.1:9", false, 9999, "LIVXML", "CENTRAL1", "XML1", "user", "pass",
                         true);
        ConfigureLogicsware(*engine, "127.0.0.1:9", true);
        const QByteArray port = QByteArray::number(pms.server.serverPort());
        ConfigureOperaXmlPos(*engine, "127.0.0.1", port, "WS1", "1", "7", "1", true);
        ConfigureWinhms(*engine, "127.0.0.1", port, "Internet", "99", true);
        ConfigureUhll(*engine, "127.0.0.1", port, "333");
        ConfigureMicros(*engine, 0, "127.0.0.1", port, "WS1", "1", true, false, QByteArray(), 0);
        ConfigureMicros(*engine, 2, "127.0.0.1", port, "WS1", "1", true, false, QByteArray(), 0);
        ConfigureMicros(*engine, 1, "127.0.0.1", port, "WS1", "1", true, false, QByteArray(), 0);
        ConfigureProtel(*engine, "127.0.0.1", port, 1, 2, 1, 1, true);
    }

    bool keepLinkUp()
    {
        QElapsedTimer clock;
        clock.start();
        while (engine->link().State() != TConnEnumState::connected && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return engine->link().State() == TConnEnumState::connected;
    }
};

// Made in main, after the application and before the benchmarks; gone before the application is.
std::unique_ptr<TBenchEngine> g_bench;

TBenchEngine& Bench()
{
    return *g_bench;
}

// Text of exactly `size` bytes: head, filler and tail.
QByteArray Padded(const QByteArray& head, const QByteArray& tail, qsizetype size, char filler = 'x')
{
    return head + QByteArray(size - head.size() - tail.size(), filler) + tail;
}

// The verify answers, each kAnswerBytes long and complete only with its last byte. sequence is the number
// the verify request carried.
QByteArray OperaAnswer(qint32)
{
    const QByteArray item = "<PostListItem RoomNumber=\"101\" LastName=\"Smith\" FirstName=\"John\" />";
    return Padded("\x02<PostList>" + item +
                      "<PostListItem RoomNumber=\"101\" LastName=\"Filler\" FirstName=\"",
                  "\" /></PostList>\x03", kAnswerBytes);
}

QByteArray UhllAnswer(qint32 sequence)
{
    // Fields hold at most 999 characters: the guest, then as many filler fields as fit.
    QByteArray fields = TUhllDriver::Field("008", "Smith,John") + TUhllDriver::Field("144", "0") +
                        TUhllDriver::Field("175", "101");
    const qsizetype frameOverhead = 1 + 15 + 1 + 1; // STX, header, ETX, check byte
    while (fields.size() + frameOverhead + 6 + 999 <= kAnswerBytes)
        fields += TUhllDriver::Field("106", QByteArray(999, 'x'));
    fields += TUhllDriver::Field("106", QByteArray(kAnswerBytes - frameOverhead - fields.size() - 6, 'x'));
    return TUhllDriver::Frame(
        TUhllDriver::Record("25", "333", TUhllDriver::SequenceText(sequence), "9999", {fields}));
}

QByteArray ProtelAnswer(qint32 sequence)
{
    const QByteArray reservation =
        "<Reservation><ResNo>R1</ResNo><Room>101</Room><FirstName>John</FirstName><LastName>Smith</LastName>"
        "</Reservation><Filler>";
    const QByteArray tail = "</Filler></Body>";
    QByteArray head = "HTTP/1.1 200 OK\r\nTransaction: " + QByteArray::number(sequence) +
                      "\r\nSuccess: 0\r\nContent-length: 0000000\r\n\r\n";
    const qsizetype bodySize = kAnswerBytes - head.size();
    head.replace("0000000", QByteArray::number(bodySize).rightJustified(7, '0'));
    return Padded(head + "<Body>" + reservation, tail, kAnswerBytes);
}

QByteArray WinhmsAnswer(qint32)
{
    return Padded("\x02"
                  "01012024120000|101|0|SMITH JOHN|R1|",
                  "|\x03", kAnswerBytes);
}

// SOH, the text up to ETX, the checksum, EOT; names at the fixed positions from 23 on.
QByteArray MicrosFamilyAnswer(const QByteArray& names)
{
    const QByteArray head = "\x01"
                            "   1" +
                            QByteArray("WS1").leftJustified(14, ' ') + "\x02 1" + names;
    QByteArray text = Padded(head.mid(1), "\x03", kAnswerBytes - 1 - 4 - 1, ' ');
    return "\x01" + text + ByteSumHex(text).left(4) + "\x04";
}
QByteArray MicrosAnswer(qint32)
{
    return MicrosFamilyAnswer("SMITH,JOHN      ");
}
QByteArray InnQuestAnswer(qint32)
{
    return MicrosFamilyAnswer("?" + QByteArray(15, ' ') + "SMITH,JOHN      ");
}

QByteArray GenericXmlAnswer(qint32)
{
    return Padded("<Response><Room>101</Room><Status>Occupied</Status><Guest><FullName>John Smith</FullName>"
                  "<GuestID>7</GuestID></Guest><Filler>",
                  "</Filler></Response>", kAnswerBytes);
}

QByteArray ClarityAnswer(qint32)
{
    return Padded("<phmxml><Filler>", "</Filler></phmxml>", kAnswerBytes);
}

QByteArray LogicswareAnswer(qint32)
{
    return Padded("<RoomStatus><Status>CheckedIn</Status><GuestName>Smith John</GuestName><Filler>",
                  "</Filler></RoomStatus>", kAnswerBytes);
}

struct TAnswerCase {
    int code;
    QByteArray (*answer)(qint32 sequence);
};

// Starts a verify of room 101 on the type; the sequence number its request carried (UHLL's is the one
// before the advance).
qint32 StartVerify(TPmsEngine& e, int code)
{
    TEngineTestProbe::setInterface(e, code);
    const qint32 before = e.FSequence();
    e.VerifyGuest(kMac, true, true, false, "101", "", "John", "Smith", "", QDate());
    return code == InterfaceCodes::ComtrolUhll ? before : e.FSequence();
}

bool Http(const TPmsEngine& e, int code)
{
    return e.interfaceTypes().row(code).transport == TTransport::Http;
}

void Feed(TPmsEngine& e, bool http, const QByteArray& bytes, qsizetype pieceSize)
{
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        const QByteArray piece =
            QByteArray::fromRawData(bytes.constData() + at, qMin(pieceSize, bytes.size() - at));
        if (http)
            TEngineTestProbe::httpPiece(e, piece);
        else
            e.LinkDataArrived(piece);
    }
}

// Ends what the answer did not end, so the next iteration starts idle.
void EndRequest(TPmsEngine& e, bool http)
{
    if (http && e.pendingKind() != TPendingKind::None)
        TEngineTestProbe::httpFinished(e, true);
    if (e.pendingKind() != TPendingKind::None)
        TEngineTestProbe::timeOut(e);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The verify's answer in pieces of state.range(0) bytes.
void BM_Answer(benchmark::State& state, TAnswerCase c)
{
    const qsizetype pieceSize = qsizetype(state.range(0));
    TBenchEngine& bench = Bench();
    TPmsEngine& e = *bench.engine;
    const bool http = Http(e, c.code);
    int judged = 0;
    const auto counter = QObject::connect(&e, &TPmsEngine::verifyFinished, &e, [&judged] { ++judged; });
    for (auto _ : state) {
        state.PauseTiming();
        if (!http && !bench.keepLinkUp()) {
            state.SkipWithError("the PMS link did not come up");
            break;
        }
        const QByteArray answer = c.answer(StartVerify(e, c.code));
        state.ResumeTiming();
        Feed(e, http, answer, pieceSize);
        state.PauseTiming();
        EndRequest(e, http);
        state.ResumeTiming();
    }
    QObject::disconnect(counter);
    state.counters["answered"] = benchmark::Counter(judged, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * kAnswerBytes);
}

QByteArray KeepAliveBurst()
{
    QByteArray burst;
    for (int i = 0; i < kKeepAlives; ++i)
        burst += "\x02<LinkAlive/>\x03";
    return burst;
}

void BM_OperaKeepAliveBurst(benchmark::State& state)
{
    TBenchEngine& bench = Bench();
    TPmsEngine& e = *bench.engine;
    const QByteArray burst = KeepAliveBurst();
    const QByteArray answer =
        "\x02<PostList><PostListItem RoomNumber=\"101\" LastName=\"Smith\" FirstName=\"John\" />"
        "</PostList>\x03";
    const qsizetype pieceSize = state.range(0) > 0 ? state.range(0) : burst.size();
    int found = 0;
    const auto counter = QObject::connect(&e, &TPmsEngine::verifyFinished, &e,
                                          [&found](const TVerifyOutcome& o) { found += o.success ? 1 : 0; });
    for (auto _ : state) {
        state.PauseTiming();
        if (!bench.keepLinkUp()) {
            state.SkipWithError("the PMS link did not come up");
            break;
        }
        StartVerify(e, InterfaceCodes::OperaXmlPos);
        state.ResumeTiming();
        Feed(e, false, burst, pieceSize);
        e.LinkDataArrived(answer);
        state.PauseTiming();
        EndRequest(e, false);
        state.ResumeTiming();
    }
    QObject::disconnect(counter);
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * burst.size());
}

void RegisterAll()
{
    using namespace InterfaceCodes;
    const std::pair<const char*, TAnswerCase> cases[] = {
        {"OperaXmlPos", {OperaXmlPos, OperaAnswer}}, {"ComtrolUhll", {ComtrolUhll, UhllAnswer}},
        {"Protel", {Protel, ProtelAnswer}},          {"Winhms", {Winhms, WinhmsAnswer}},
        {"Micros", {Micros, MicrosAnswer}},          {"IdsMicros", {IdsMicros, MicrosAnswer}},
        {"InnQuest", {InnQuest, InnQuestAnswer}},    {"GenericXml", {GenericXml, GenericXmlAnswer}},
        {"Clarity", {Clarity, ClarityAnswer}},       {"Logicsware", {Logicsware, LogicswareAnswer}},
    };
    for (const auto& [name, c] : cases) {
        benchmark::RegisterBenchmark((std::string("BM_AnswerInOneBytePieces/") + name).c_str(), BM_Answer, c)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
        // For comparison: what the same answer costs in one piece.
        benchmark::RegisterBenchmark((std::string("BM_AnswerInOnePiece/") + name).c_str(), BM_Answer, c)
            ->Arg(kAnswerBytes)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_OperaKeepAliveBurst", BM_OperaKeepAliveBurst)
        ->Arg(0) // the whole burst in one piece
        ->Arg(64 * 1024)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TTimings quick;
    quick.reconnectMs = 1;
    setTimingsForTests(quick);
    g_bench = std::make_unique<TBenchEngine>();
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.reset();
    return 0;
}
