// roomgate-sim: runs one simulated PMS by hand, printing what arrives and what it answers.
#include "sim/innquestsimulator.h"
#include "sim/microssimulator.h"
#include "sim/operasimulator.h"
#include "sim/protelsimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
    if (type == QLatin1String("micros"))
        return std::make_unique<TMicrosSimulator>(TMicrosFlavour::Micros);
    if (type == QLatin1String("ids"))
        return std::make_unique<TMicrosSimulator>(TMicrosFlavour::IdsMicros);
    if (type == QLatin1String("innquest"))
        return std::make_unique<TInnQuestSimulator>();
    return nullptr;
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
    parser.addPositionalArgument(QStringLiteral("TYPE"), QStringLiteral("opera | protel | micros | ids | innquest"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (default 91 "
                                                                               "for opera, micros, ids and innquest, 5006 for protel)."),
                                        QStringLiteral("N"));
    const QCommandLineOption modeOption(QStringLiteral("mode"),
                                        QStringLiteral("normal | silent | garbage | drop | refuse"),
                                        QStringLiteral("MODE"), QStringLiteral("normal"));
    const QCommandLineOption splitOption(QStringLiteral("split"),
                                         QStringLiteral("Write answers in pieces of N bytes."), QStringLiteral("N"));
    const QCommandLineOption keepAliveOption(QStringLiteral("keepalive"),
                                             QStringLiteral("Send a keep-alive every MS milliseconds."),
                                             QStringLiteral("MS"));
    const QCommandLineOption postingOption(QStringLiteral("posting-status"),
                                           QStringLiteral("Opera: AnswerStatus of posting answers (default OK). "
                                                          "Protel: error text of posting answers. "
                                                          "Micros, ids, innquest: a status character and its "
                                                          "text, e.g. \"!ROOM LOCKED\"."),
                                           QStringLiteral("TEXT"));
    parser.addOptions({portOption, modeOption, splitOption, keepAliveOption, postingOption});
    parser.process(app);

    QTextStream out(stdout);
    const QString type = parser.positionalArguments().value(0).toLower();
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
        const char status = value.isEmpty() ? '\0' : value.at(0);
        if (auto* micros = dynamic_cast<TMicrosSimulator*>(sim.get()))
            micros->setPostingRefusal(status, value.mid(1));
        if (auto* innquest = dynamic_cast<TInnQuestSimulator*>(sim.get()))
            innquest->setPostingRefusal(status, value.mid(1));
    }
    const quint16 port = parser.isSet(portOption) ? quint16(parser.value(portOption).toUInt())
                                                  : quint16(type == QLatin1String("protel") ? 5006 : 91);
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
