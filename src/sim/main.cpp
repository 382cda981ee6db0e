// roomgate-sim: runs one simulated PMS by hand, printing what arrives and what it answers.
#include "sim/claritysimulator.h"
#include "sim/cmnetsimulator.h"
#include "sim/fideliosimulator.h"
#include "sim/innquestsimulator.h"
#include "sim/logicswaresimulator.h"
#include "sim/microssimulator.h"
#include "sim/operasimulator.h"
#include "sim/protelsimulator.h"
#include "sim/simcertificates.h"
#include "sim/uhllsimulator.h"
#include "sim/winhmssimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <memory>

namespace {
// Makes protocol bytes readable on a console. A line feed is shown as \n and also breaks the line,
// so text with CRLF endings appears line by line; other control bytes become two hex digits. For
// example, the bytes 0x02, 'A', 0x0D come out as <02>A\r.
QString Printable(const QByteArray& bytes)
{
    QString out;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative and would pass the test for
        // control characters below. As unsigned it is 233 and is shown as a letter.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n\n");
        else if (u < 32 || u == 127)
            out += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QChar(u); // the code page's printable bytes, shown as Latin-1
    }
    return out;
}

// Knows only the simulators that talk over a plain TCP connection. For any other name it returns
// null, which main() answers with the help text, so the web, fidelio and cmnet types must be dealt
// with before this is called.
std::unique_ptr<TTcpSimulator> Create(const QString& type)
{
    if (type == QLatin1String("opera"))
        return std::make_unique<TOperaSimulator>();
    if (type == QLatin1String("protel"))
        return std::make_unique<TProtelSimulator>();
    if (type == QLatin1String("winhms"))
        return std::make_unique<TWinhmsSimulator>();
    if (type == QLatin1String("uhll"))
        return std::make_unique<TUhllSimulator>();
    // micros and ids share one class and differ only in the flavour passed here, so later casts to
    // TMicrosSimulator match both.
    if (type == QLatin1String("micros"))
        return std::make_unique<TMicrosSimulator>(TMicrosFlavour::Micros);
    if (type == QLatin1String("ids"))
        return std::make_unique<TMicrosSimulator>(TMicrosFlavour::IdsMicros);
    if (type == QLatin1String("innquest"))
        return std::make_unique<TInnQuestSimulator>();
    return nullptr;
}

// Expects a type that Create() accepted. The last return serves protel, but it would also give
// 5006 for an unknown name, so a new TCP type with another port needs its own branch here and in
// the help text of --port.
quint16 DefaultPort(const QString& type)
{
    if (type == QLatin1String("opera") || type == QLatin1String("micros") || type == QLatin1String("ids") ||
        type == QLatin1String("innquest"))
        return 91;
    if (type == QLatin1String("winhms"))
        return 1456;
    if (type == QLatin1String("uhll"))
        return 4600;
    return 5006;
}

// Null means that the type is not one of the web simulators. main() uses this as its test for the
// type, and RunHttpSimulator() relies on that test having passed.
std::unique_ptr<THttpPmsSimulator> CreateHttp(const QString& type)
{
    if (type == QLatin1String("clarity"))
        return std::make_unique<TClaritySimulator>();
    if (type == QLatin1String("logicsware"))
        return std::make_unique<TLogicswareSimulator>();
    return nullptr;
}

// Mode names must match exactly, in lower case. An unknown name leaves the simulator as it was and
// returns false, which the caller turns into the help text. The TCP modes "garbage" and "refuse"
// are unknown here.
bool ApplyHttpMode(THttpPmsSimulator& sim, const QString& mode)
{
    static const QList<QPair<QString, THttpSimMode>> modes = {{"normal", THttpSimMode::Normal},
                                                              {"silent", THttpSimMode::Silent},
                                                              {"html", THttpSimMode::HtmlErrorPage},
                                                              {"drop", THttpSimMode::DropAfterRequest}};
    for (const auto& m : modes) {
        if (m.first == mode) {
            sim.setMode(m.second);
            return true;
        }
    }
    return false;
}

// Makes a CA and a server certificate for 127.0.0.1 and localhost; writes the CA where the operator can
// point the gateway's Clarity CA file at it.
bool EnableSimTls(THttpPmsSimulator& sim, const QString& folder, QTextStream& out)
{
    const TSimCertificate authority = MakeSimAuthority("roomgate-sim test CA");
    const TSimCertificate server = MakeSimServerCertificate(authority, {});
    // The null checks come first, so enableTls() is called only when both certificates were made.
    if (authority.isNull() || server.isNull() || !sim.enableTls(server.certificatePem, server.keyPem))
        return false;
    const QString caPath = QDir(folder).filePath(QStringLiteral("clarity-sim-ca.pem"));
    QFile ca(caPath);
    // A short write counts as a failure too, because the operator is about to be told to use this
    // file.
    if (!ca.open(QIODevice::WriteOnly) ||
        ca.write(authority.certificatePem) != authority.certificatePem.size())
        return false;
    out << "TLS on; trust its CA with: --save Clarity Edit_ClarityCaFile=" << caPath << "\n" << Qt::flush;
    return true;
}

// Sets up and runs a web simulator until the event loop ends. The type must be one that
// CreateHttp() knows, since its result is used unchecked. Wrong arguments end the program with
// code 1, and a failure to set up TLS or to open the port returns 2.
int RunHttpSimulator(QCoreApplication& app, QCommandLineParser& parser, const QString& type,
                     const QCommandLineOption& portOption, const QCommandLineOption& modeOption,
                     const QCommandLineOption& splitOption, const QCommandLineOption& postingOption,
                     const QCommandLineOption& tlsOption)
{
    QTextStream out(stdout);
    std::unique_ptr<THttpPmsSimulator> sim = CreateHttp(type);
    // showHelp() prints the usage and exits the process, so nothing below runs with a mode that
    // was not applied.
    if (!ApplyHttpMode(*sim, parser.value(modeOption)))
        parser.showHelp(1);
    sim->setGuests(SampleGuests());
    // Without --split the value is empty and toInt() gives 0.
    sim->setSegments(parser.value(splitOption).toInt());
    if (parser.isSet(postingOption)) {
        const QByteArray value = parser.value(postingOption).toLocal8Bit();
        // The option means something different to each simulator, so the casts find out which one
        // was made; the one that does not match gives null and is skipped.
        if (auto* clarity = dynamic_cast<TClaritySimulator*>(sim.get()))
            clarity->setPostingStatus(value);
        if (auto* logicsware = dynamic_cast<TLogicswareSimulator*>(sim.get()))
            logicsware->setChargeResponse(value);
    }
    // The folder is deleted when this object goes out of scope. It therefore has to live in this
    // function and not in the block that makes the certificates: the CA path printed for the
    // operator must stay valid as long as app.exec() runs.
    QTemporaryDir certificates;
    // With logicsware, --tls is ignored without a message.
    const bool tls = parser.isSet(tlsOption) && type == QLatin1String("clarity");
    if (tls && (!certificates.isValid() || !EnableSimTls(*sim, certificates.path(), out))) {
        QTextStream(stderr) << "cannot make the TLS certificates\n";
        return 2;
    }
    // Logicsware gets 8081; clarity gets 8443 with TLS and 8080 without. The help text of --port
    // repeats these numbers.
    const quint16 fallback = type == QLatin1String("logicsware") ? 8081 : tls ? 8443 : 8080;
    const quint16 port = parser.isSet(portOption) ? quint16(parser.value(portOption).toUInt()) : fallback;
    if (!sim->listen(port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 2;
    }
    out << type << " simulator on 127.0.0.1:" << sim->port() << "\n" << Qt::flush;
    // The handlers hold a reference to the local stream. It outlives them because app.exec()
    // returns before this function does, and because out is declared before sim and so is
    // destroyed after it.
    QObject::connect(sim.get(), &THttpPmsSimulator::requestReceived,
                     [&out](const QByteArray& line, const QByteArray& body) {
                         out << ">> " << Printable(line) << "\n";
                         if (!body.isEmpty())
                             out << "   " << Printable(body) << "\n";
                         out << Qt::flush;
                     });
    QObject::connect(sim.get(), &THttpPmsSimulator::answerSent, [&out](const QByteArray& a) {
        out << "<< " << Printable(a) << "\n" << Qt::flush;
    });
    return app.exec();
}

// The TCP counterpart of ApplyHttpMode(), with the same exact matching and the same false for an
// unknown name. "html" is not a mode here.
bool ApplyMode(TTcpSimulator& sim, const QString& mode)
{
    static const QList<QPair<QString, TSimMode>> modes = {{"normal", TSimMode::Normal},
                                                          {"silent", TSimMode::Silent},
                                                          {"garbage", TSimMode::Garbage},
                                                          {"drop", TSimMode::DropOnRequest},
                                                          {"refuse", TSimMode::DropOnConnect}};
    for (const auto& m : modes) {
        if (m.first == mode) {
            sim.setMode(m.second);
            return true;
        }
    }
    return false;
}
// The SOAP service: misbehaviour per operation ("--mode exception:SelectProfile", "fault:PostingCRM",
// "silent", "nodescription") and the naming of a second service ("--naming alternative").
int RunFidelio(QCoreApplication& app, const QCommandLineParser& parser, const QCommandLineOption& portOption,
               const QCommandLineOption& modeOption, const QCommandLineOption& namingOption)
{
    // The naming is fixed at construction. Only the exact word "alternative" selects the second
    // set; any other value gives the standard names.
    TFidelioSimulator sim(parser.value(namingOption) == QLatin1String("alternative")
                              ? TFidelioSimNaming::Alternative()
                              : TFidelioSimNaming::Standard());
    // The sample stays are built from today's date, taken once, so a simulator left running past
    // midnight keeps the dates of the day it was started.
    sim.setReservations(TFidelioSimulator::SampleReservations(QDate::currentDate()));
    // Unlike the other types, an unknown mode is not refused here: it matches no branch and the
    // service behaves normally. The default "normal" works in just this way.
    const QString mode = parser.value(modeOption);
    if (mode == QLatin1String("silent"))
        sim.setSilent(true);
    else if (mode == QLatin1String("nodescription"))
        sim.setServesDescription(false);
    else if (mode.startsWith(QLatin1String("exception:")))
        sim.setException(mode.section(QLatin1Char(':'), 1), "Simulated exception");
    else if (mode.startsWith(QLatin1String("fault:")))
        sim.setFault(mode.section(QLatin1Char(':'), 1), "Simulated fault");
    // Not 8090: that is where a gateway run by a normal user listens for the hotspot.
    const quint16 port =
        parser.isSet(portOption) ? quint16(parser.value(portOption).toUInt()) : quint16(8092);
    if (!sim.listen(port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 2;
    }
    QTextStream out(stdout);
    out << "fidelio simulator: service location http://" << sim.location() << "\n" << Qt::flush;
    QObject::connect(&sim, &TFidelioSimulator::requestReceived,
                     [&out](const QByteArray& head, const QByteArray& body) {
                         // Head and body arrive separately, so the blank line between them is put
                         // back to show the request as one HTTP message.
                         out << ">> " << Printable(head + "\r\n\r\n" + body) << "\n" << Qt::flush;
                     });
    QObject::connect(&sim, &TFidelioSimulator::answerSent, [&out](const QByteArray& a) {
        out << "<< " << Printable(a) << "\n" << Qt::flush;
    });
    return app.exec();
}

// CMNET: a guest file with the sample hotel in house today, and every charge line the gateway appends,
// shown and taken out of the payment file as the PMS books it.
int RunCmnet(QCoreApplication& app, const QString& folder, QTextStream& out)
{
    // Being static, sim can be used in the timer's handler without a capture. It is built on the
    // first call with that call's folder; a second call would not change it.
    static TCmnetSimulator sim(folder);
    sim.WriteSampleGuests(QDate::currentDate());
    out << "cmnet simulator: guest file " << sim.guestFile() << ", payment file " << sim.paymentFile() << "\n"
        << Qt::flush;
    static QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&out] {
        // Taking the lines also removes them from the payment file, so each is printed once and
        // the next round sees only what was appended since.
        for (const QByteArray& line : sim.TakePaymentLines())
            out << ">> " << Printable(line) << "\n" << Qt::flush;
    });
    // The first look at the file comes a second after the start, and a charge line can wait up to
    // about a second before it is shown.
    poll.start(1000);
    return app.exec();
}
} // namespace

// Picks one of four ways to run by TYPE: fidelio, cmnet, the web simulators, and last the TCP
// ones, which are set up in this function itself. The order matters, because a name that gets as
// far as the TCP part and is unknown there ends in the help text. The exit code is 1 for wrong
// arguments and 2 when the simulator cannot start.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("roomgate-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated PMS for trying the gateway without a real one.\n"
                       "Guests: room 101 John Smith (R1001); room 102 Mary Jones "
                       "(R1002) and Peter Brown (R1003)."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("TYPE"),
                                 QStringLiteral("opera | protel | micros | ids | innquest | winhms | uhll | "
                                                "clarity | logicsware | fidelio | cmnet"));
    // Both names belong to one option, so --dir and --folder can be used alike and isSet() is true
    // for either.
    const QCommandLineOption dirOption(
        QStringList{QStringLiteral("dir"), QStringLiteral("folder")},
        QStringLiteral("cmnet: the exchange folder (OUTFRONT.TXT, INFRONT.TXT)."), QStringLiteral("D"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("TCP port on 127.0.0.1 (default 91 for opera, micros, ids "
                       "and innquest, 5006 for protel, 1456 for winhms, 4600 for "
                       "uhll, 8080 for clarity (8443 with --tls), 8081 for "
                       "logicsware, 8092 for fidelio)."),
        QStringLiteral("N"));
    // The default is needed: ApplyMode() and ApplyHttpMode() refuse an empty name, so without it a
    // start with no --mode would end in the help text.
    const QCommandLineOption modeOption(
        QStringLiteral("mode"),
        QStringLiteral("normal | silent | garbage | drop | refuse; clarity and "
                       "logicsware: normal | silent | html | drop; fidelio: silent "
                       "| nodescription | exception:OP | fault:OP"),
        QStringLiteral("MODE"), QStringLiteral("normal"));
    const QCommandLineOption splitOption(
        QStringLiteral("split"), QStringLiteral("Write answers in pieces of N bytes."), QStringLiteral("N"));
    const QCommandLineOption keepAliveOption(QStringLiteral("keepalive"),
                                             QStringLiteral("Send a keep-alive every MS milliseconds."),
                                             QStringLiteral("MS"));
    // This has no default, so isSet() can tell a value given on the command line from none, and
    // without the option the simulator's own posting answers stay in force.
    const QCommandLineOption postingOption(
        QStringLiteral("posting-status"),
        QStringLiteral("Opera: AnswerStatus of posting answers (default OK). "
                       "Protel: error text of posting answers. "
                       "WINHMS, UHLL: result code of posting answers. "
                       "Micros, ids, innquest: a status character and its "
                       "text, e.g. \"!ROOM LOCKED\". Clarity: Status of "
                       "posting answers. Logicsware: Response of charge "
                       "answers."),
        QStringLiteral("TEXT"));
    const QCommandLineOption namingOption(
        QStringLiteral("naming"), QStringLiteral("Fidelio: standard | alternative names of the service."),
        QStringLiteral("NAMES"), QStringLiteral("standard"));
    const QCommandLineOption oneChunkOption(QStringLiteral("one-chunk"),
                                            QStringLiteral("UHLL: write all messages of an answer at once."));
    const QCommandLineOption tlsOption(QStringLiteral("tls"),
                                       QStringLiteral("Clarity: HTTPS with a certificate made at start-up."));
    parser.addOptions({dirOption, portOption, modeOption, splitOption, keepAliveOption, postingOption,
                       namingOption, oneChunkOption, tlsOption});
    // The options must be added before this call. It handles --help and unknown options itself by
    // ending the program, so the code below sees only arguments that could be parsed.
    parser.process(app);
    // value(0) gives an empty string when no TYPE was named, which matches no type and ends in the
    // help text further down. Lower case lets "Fidelio" work as well.
    if (parser.positionalArguments().value(0).toLower() == QLatin1String("fidelio"))
        return RunFidelio(app, parser, portOption, modeOption, namingOption);

    QTextStream out(stdout);
    const QString type = parser.positionalArguments().value(0).toLower();
    if (type == QLatin1String("cmnet")) {
        // The exchange folder has no default, so cmnet cannot run without it.
        if (!parser.isSet(dirOption))
            parser.showHelp(1);
        return RunCmnet(app, parser.value(dirOption), out);
    }
    // The object made here only answers whether the type is a web simulator and is dropped at
    // once; RunHttpSimulator() makes the one that runs.
    if (CreateHttp(type))
        return RunHttpSimulator(app, parser, type, portOption, modeOption, splitOption, postingOption,
                                tlsOption);
    std::unique_ptr<TTcpSimulator> sim = Create(type);
    // The null test comes first so that ApplyMode() never gets a missing simulator. showHelp()
    // does not return, so sim is valid from here on.
    if (!sim || !ApplyMode(*sim, parser.value(modeOption))) {
        parser.showHelp(1);
    }
    sim->setGuests(SampleGuests());
    sim->setSegmentSize(parser.value(splitOption).toInt());
    if (parser.isSet(postingOption)) {
        const QByteArray value = parser.value(postingOption).toLocal8Bit();
        // At most the simulator that was made takes the value; the casts to the other classes give
        // null.
        if (auto* opera = dynamic_cast<TOperaSimulator*>(sim.get()))
            opera->setPostingStatus(value);
        if (auto* protel = dynamic_cast<TProtelSimulator*>(sim.get()))
            protel->setPostingError(value);
        if (auto* winhms = dynamic_cast<TWinhmsSimulator*>(sim.get()))
            winhms->setPostingResult(value);
        if (auto* uhll = dynamic_cast<TUhllSimulator*>(sim.get()))
            uhll->setPostingResult(value);
        // The first character is the status and the rest its text: "!ROOM LOCKED" gives '!' and
        // "ROOM LOCKED". An empty value must not be indexed, so it becomes status 0, which for
        // innquest means that postings are booked.
        const char status = value.isEmpty() ? '\0' : value.at(0);
        if (auto* micros = dynamic_cast<TMicrosSimulator*>(sim.get()))
            micros->setPostingRefusal(status, value.mid(1));
        if (auto* innquest = dynamic_cast<TInnQuestSimulator*>(sim.get()))
            innquest->setPostingRefusal(status, value.mid(1));
    }
    // This is set on every start, so leaving out --one-chunk switches the behaviour off
    // explicitly.
    if (auto* uhll = dynamic_cast<TUhllSimulator*>(sim.get()))
        uhll->setFramesInOneChunk(parser.isSet(oneChunkOption));
    const quint16 port =
        parser.isSet(portOption) ? quint16(parser.value(portOption).toUInt()) : DefaultPort(type);
    if (!sim->listen(port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 2;
    }
    out << type << " simulator on 127.0.0.1:" << sim->port() << "\n" << Qt::flush;
    // The handlers are connected after listen() but before app.exec() starts the event loop. As in
    // RunHttpSimulator(), they refer to a stream declared before sim, which therefore outlives it.
    QObject::connect(sim.get(), &TTcpSimulator::connectionAccepted, [&out] {
        out << "-- connection accepted\n" << Qt::flush;
    });
    QObject::connect(sim.get(), &TTcpSimulator::requestReceived, [&out](const QByteArray& r) {
        out << ">> " << Printable(r) << "\n" << Qt::flush;
    });
    QObject::connect(sim.get(), &TTcpSimulator::answerSent, [&out](const QByteArray& a) {
        out << "<< " << Printable(a) << "\n" << Qt::flush;
    });
    QTimer keepAlive;
    // Without the option, or with text that is no number, toInt() gives 0 and the timer never
    // starts. A value of 5000 asks for a keep-alive every five seconds.
    if (const int ms = parser.value(keepAliveOption).toInt(); ms > 0) {
        QObject::connect(&keepAlive, &QTimer::timeout, sim.get(), &TTcpSimulator::sendKeepAlive);
        keepAlive.start(ms);
    }
    return app.exec();
}
