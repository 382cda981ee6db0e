#pragma once
#include "engine/typemodule.h"

#include <QByteArray>
#include <QFlags>

class TPmsEngine;

// The engine operations that Save, start-up and "/sett" call, so the wiring of settings to the engine
// can be checked against a recording stand-in. A type's own settings travel in its configuration.
class TEngineConfigurator {
public:
    // State flags of a database connection, logged by Disconnect.
    enum TIcgState { stClosed = 1, stOpen = 2, stConnecting = 4, stExecuting = 8, stFetching = 16 };
    Q_DECLARE_FLAGS(TIcgStates, TIcgState)

    virtual ~TEngineConfigurator() = default;
    // The type's Configure operation.
    virtual void Configure(const TTypeConfiguration& configuration) = 0;
    virtual void SetNameCheck(bool enabled, qint32 letters) = 0;
    // Whether a guest may be verified by the room number alone, without a name.
    virtual void SetRoomOnlyVerification(bool allowed) = 0;
    virtual void SetIgnoreAccents(bool on) = 0;
    virtual void DisconnectPms() = 0;
    virtual TIcgStates IcgConnectionStates() const = 0;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TEngineConfigurator::TIcgStates)

// Where no engine runs (`--save`, or a gateway whose engine did not start): every call does nothing.
class TDetachedEngineConfigurator : public TEngineConfigurator {
public:
    void Configure(const TTypeConfiguration&) override {}
    void SetNameCheck(bool, qint32) override {}
    void SetRoomOnlyVerification(bool) override {}
    void SetIgnoreAccents(bool) override {}
    void DisconnectPms() override {}
    TIcgStates IcgConnectionStates() const override { return stClosed; }
};

// The real engine behind the seam.
class TPmsEngineConfigurator : public TEngineConfigurator {
public:
    explicit TPmsEngineConfigurator(TPmsEngine& engine) : m_engine(engine) {}

    void Configure(const TTypeConfiguration& configuration) override;
    void SetNameCheck(bool enabled, qint32 letters) override;
    void SetRoomOnlyVerification(bool allowed) override;
    void SetIgnoreAccents(bool on) override;
    void DisconnectPms() override;
    TIcgStates IcgConnectionStates() const override;

private:
    TPmsEngine& m_engine;
};
