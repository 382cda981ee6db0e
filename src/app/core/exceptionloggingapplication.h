#pragma once
#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <exception>
#include <functional>

// Where an exception that escaped every handler is reported.
using TUnhandledExceptionSink = std::function<void(const QByteArray& message)>;

// The application object (QCoreApplication or QApplication) with the gateway's last line of defence: an
// exception that escapes an event handler is reported to the sink and the program goes on, instead of
// ending it. Code is still expected to handle its own exceptions; this only keeps the gateway serving.
template <typename TBase> class TExceptionLoggingApplication : public TBase {
public:
    using TBase::TBase;

    void setUnhandledExceptionSink(TUnhandledExceptionSink sink) { m_sink = std::move(sink); }

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return TBase::notify(receiver, event);
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("unknown exception");
        }
        return false;
    }

private:
    void report(const char* message)
    {
        if (m_sink)
            m_sink(QByteArray(message));
    }

    TUnhandledExceptionSink m_sink;
};
