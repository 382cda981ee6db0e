// roomgate-sim: runs one simulated PMS by hand, printing what arrives and what it answers.
#include "sim/claritysimulator.h"
#include "sim/logicswaresimulator.h"
#include "sim/operasimulator.h"
#include "sim/protelsimulator.h"
#include "sim/simcertificates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <memory>

namespace {
QString Printable(const QByteArray& bytes)
{
    QString out;
    for (char c : bytes) {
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

std::unique_ptr<TTcpSimulator> Create(const QString& type)
{
    if (type == QLatin1String("opera"))
        return std::make_unique<TOperaSimulator>();
    if (type == QLatin1String("protel"))
        return std::make_unique<TProtelSimulator>();
    return nullptr;
}

std::unique_ptr<THttpPmsSimulator> CreateHttp(const QString& type)
{
    if (type == QLatin1String("clarity"))
        return std::make_unique<TClaritySimulator>();
    if (type == QLatin1String("logicsware"))
        return std::make_unique<TLogicswareSimulator>();
    return nullptr;
}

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
    if (authority.isNull() || server.isNull() || !sim.enableTls(server.certificatePem, server.keyPem))
        return false;
    const QString caPath = QDir(folder).filePath(QStringLiteral("clarity-sim-ca.pem"));
    QFile ca(caPath);
    if (!ca.open(QIODevice::WriteOnly) || ca.write(authority.certificatePem) != authority.certificatePem.size())
        return false;
    out << "TLS on; trust its CA with: --save Clarity Edit_ClarityCaFile=" << caPath << "\n" << Qt::flush;
    return true;
}

int RunHttpSimulator(QCoreApplication& app, QCommandLineParser& parser, const QString& type,
                     const QCommandLineOption& portOption, const QCommandLineOption& modeOption,
                     const QCommandLineOption& splitOption, const QCommandLineOption& postingOption,
                     const QCommandLineOption& tlsOption)
{
    QTextStream out(stdout);
    std::unique_ptr<THttpPmsSimulator> sim = CreateHttp(type);
    if (!ApplyHttpMode(*sim, parser.value(modeOption)))
        parser.showHelp(1);
    sim->setGuests(SampleGuests());
    sim->setSegments(parser.value(splitOption).toInt());
    if (parser.isSet(postingOption)) {
        const QByteArray value = parser.value(postingOption).toLocal8Bit();
        if (auto* clarity = dynamic_cast<TClaritySimulator*>(sim.get()))
            clarity->setPostingStatus(value);
        if (auto* logicsware = dynamic_cast<TLogicswareSimulator*>(sim.get()))
            logicsware->setChargeResponse(value);
    }
    QTemporaryDir certificates;
    const bool tls = parser.isSet(tlsOption) && type == QLatin1String("clarity");
    if (tls && (!certificates.isValid() || !EnableSimTls(*sim, certificates.path(), out))) {
        QTextStream(stderr) << "cannot make the TLS certificates\n";
        return 2;
    }
    const quint16 fallback = type == QLatin1String("logicsware") ? 8081 : tls ? 8443 : 8080;
    const quint16 port = parser.isSet(portOption) ? quint16(parser.value(portOption).toUInt()) : fallback;
    if (!sim->listen(port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 2;
    }
    out << type << " simulator on 127.0.0.1:" << sim->port() << "\n" << Qt::flush;
    QObject::connect(sim.get(), &THttpPmsSimulator::requestReceived,
                     [&out](const QByteArray& line, const QByteArray& body) {
                         out << ">> " << Printable(line) << "\n";
                         if (!body.isEmpty())
                             out << "   " << Printable(body) << "\n";
                         out << Qt::flush;
                     });
    QObject::connect(sim.get(), &THttpPmsSimulator::answerSent,
                     [&out](const QByteArray& a) { out << "<< " << Printable(a) << "\n" << Qt::flush; });
    return app.exec();
}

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
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("roomgate-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated PMS for trying the gateway without a real one.\n"
                                                    "Guests: room 101 John Smith (R1001); room 102 Mary Jones "
                                                    "(R1002) and Peter Brown (R1003)."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("TYPE"), QStringLiteral("opera | protel | clarity | logicsware"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (default 91 "
                                                                               "for opera, 5006 for protel, "
                                                                               "8080 for clarity (8443 with "
                                                                               "--tls), 8081 for logicsware)."),
                                        QStringLiteral("N"));
    const QCommandLineOption modeOption(QStringLiteral("mode"),
                                        QStringLiteral("normal | silent | garbage | drop | refuse; "
                                                       "clarity and logicsware: normal | silent | html | drop"),
                                        QStringLiteral("MODE"), QStringLiteral("normal"));
    const QCommandLineOption splitOption(QStringLiteral("split"),
                                         QStringLiteral("Write answers in pieces of N bytes."), QStringLiteral("N"));
    const QCommandLineOption keepAliveOption(QStringLiteral("keepalive"),
                                             QStringLiteral("Send a keep-alive every MS milliseconds."),
                                             QStringLiteral("MS"));
    const QCommandLineOption postingOption(QStringLiteral("posting-status"),
                                           QStringLiteral("Opera: AnswerStatus of posting answers (default OK). "
                                                          "Protel: error text of posting answers. Clarity: "
                                                          "Status of posting answers. Logicsware: Response of "
                                                          "charge answers."),
                                           QStringLiteral("TEXT"));
    const QCommandLineOption tlsOption(QStringLiteral("tls"),
                                       QStringLiteral("Clarity: HTTPS with a certificate made at start-up."));
    parser.addOptions({portOption, modeOption, splitOption, keepAliveOption, postingOption, tlsOption});
    parser.process(app);

    QTextStream out(stdout);
    const QString type = parser.positionalArguments().value(0).toLower();
    if (CreateHttp(type))
        return RunHttpSimulator(app, parser, type, portOption, modeOption, splitOption, postingOption, tlsOption);
    std::unique_ptr<TTcpSimulator> sim = Create(type);
    if (!sim || !ApplyMode(*sim, parser.value(modeOption))) {
        parser.showHelp(1);
    }
    sim->setGuests(SampleGuests());
    sim->setSegmentSize(parser.value(splitOption).toInt());
    if (parser.isSet(postingOption)) {
        const QByteArray value = parser.value(postingOption).toLocal8Bit();
        if (auto* opera = dynamic_cast<TOperaSimulator*>(sim.get()))
            opera->setPostingStatus(value);
        if (auto* protel = dynamic_cast<TProtelSimulator*>(sim.get()))
            protel->setPostingError(value);
    }
    const quint16 port = parser.isSet(portOption) ? quint16(parser.value(portOption).toUInt())
                                                  : quint16(type == QLatin1String("opera") ? 91 : 5006);
    if (!sim->listen(port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 2;
    }
    out << type << " simulator on 127.0.0.1:" << sim->port() << "\n" << Qt::flush;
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
    if (const int ms = parser.value(keepAliveOption).toInt(); ms > 0) {
        QObject::connect(&keepAlive, &QTimer::timeout, sim.get(), &TTcpSimulator::sendKeepAlive);
        keepAlive.start(ms);
    }
    return app.exec();
}
