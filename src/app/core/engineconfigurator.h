#pragma once
#include <QByteArray>
#include <QFlags>

class TPmsEngine;

// The engine operations that Save, start-up and "/sett" call, one per Configure operation, so the
// wiring of settings to the engine can be checked against a recording stand-in.
class TEngineConfigurator {
public:
    // State flags of the ICG database connection, logged by Disconnect.
    enum TIcgState { stClosed = 1, stOpen = 2, stConnecting = 4, stExecuting = 8, stFetching = 16 };
    Q_DECLARE_FLAGS(TIcgStates, TIcgState)

    virtual ~TEngineConfigurator() = default;
    virtual void ConfigureProtel(const QByteArray& address, const QByteArray& port, qint32 productGroup,
                                 qint32 taxClass, qint32 outlet, qint32 user, bool guestPays) = 0;
    virtual void ConfigureClarity(const QByteArray& address, bool ssl, qint32 category,
                                  const QByteArray& wlapp, const QByteArray& mgwlpn,
                                  const QByteArray& service, const QByteArray& user,
                                  const QByteArray& password, bool guestPays) = 0;
    virtual void ConfigureLogicsware(const QByteArray& address, bool guestPays) = 0;
    virtual void ConfigureMicros(int kind, const QByteArray& address, const QByteArray& port,
                                 const QByteArray& workstation, const QByteArray& workstationNum,
                                 bool guestPays, bool useComPort, const QByteArray& comPortName,
                                 int baudRateIndex) = 0;
    virtual void ConfigureGenericXml(const QByteArray& address, const QByteArray& port,
                                     const QByteArray& verifyTemplate, const QByteArray& paymentTemplate,
                                     bool guestPays) = 0;
    virtual void ConfigureCmnet(const QByteArray& guestFile, const QByteArray& paymentFile,
                                bool guestPays) = 0;
    // Where the Fidelio web service lives: "http://" + address + service path, service and port names.
    virtual void SetFidelioService(const QByteArray& location, const QByteArray& service,
                                   const QByteArray& port) = 0;
    virtual void ConfigureFidelio(const QByteArray& departmentCode, bool guestPays, const QByteArray& user,
                                  const QByteArray& password, const QByteArray& currency,
                                  const QByteArray& description) = 0;
    virtual void ConfigureIcg(const QByteArray& connectionString, bool guestPays, bool pricesFromHotspot,
                              bool taxIncluded, const QByteArray& articleCode) = 0;
    virtual void ConfigureWinhms(const QByteArray& address, const QByteArray& port,
                                 const QByteArray& narration, const QByteArray& revenueId,
                                 bool guestPays) = 0;
    virtual void ConfigureOperaXmlPos(const QByteArray& address, const QByteArray& port,
                                      const QByteArray& workstationId, const QByteArray& revenueCenter,
                                      const QByteArray& waiterId, const QByteArray& paymentMethod,
                                      bool guestPays) = 0;
    virtual void ConfigureUhll(const QByteArray& address, const QByteArray& port,
                               const QByteArray& dmmId) = 0;
    virtual void SetNameCheck(bool enabled, qint32 letters) = 0;
    // Whether a guest may be verified by the room number alone, without a name.
    virtual void SetRoomOnlyVerification(bool allowed) = 0;
    virtual void SetIgnoreAccents(bool on) = 0;
    // PEM file of certificates a Clarity gateway may present besides the system's; empty for none.
    virtual void SetClarityCaFile(const QByteArray& path) = 0;
    virtual void SetMicrosPaymentMethod(const QByteArray& method) = 0;
    virtual void DisconnectPms() = 0;
    virtual TIcgStates IcgConnectionStates() const = 0;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TEngineConfigurator::TIcgStates)

// Where no engine runs (`--save`, or a gateway whose engine did not start): every call does nothing.
class TDetachedEngineConfigurator : public TEngineConfigurator {
public:
    void ConfigureProtel(const QByteArray&, const QByteArray&, qint32, qint32, qint32, qint32, bool) override
    {}
    void ConfigureClarity(const QByteArray&, bool, qint32, const QByteArray&, const QByteArray&,
                          const QByteArray&, const QByteArray&, const QByteArray&, bool) override
    {}
    void ConfigureLogicsware(const QByteArray&, bool) override {}
    void ConfigureMicros(int, const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                         bool, bool, const QByteArray&, int) override
    {}
    void ConfigureGenericXml(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                             bool) override
    {}
    void ConfigureCmnet(const QByteArray&, const QByteArray&, bool) override {}
    void SetFidelioService(const QByteArray&, const QByteArray&, const QByteArray&) override {}
    void ConfigureFidelio(const QByteArray&, bool, const QByteArray&, const QByteArray&, const QByteArray&,
                          const QByteArray&) override
    {}
    void ConfigureIcg(const QByteArray&, bool, bool, bool, const QByteArray&) override {}
    void ConfigureWinhms(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                         bool) override
    {}
    void ConfigureOperaXmlPos(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                              const QByteArray&, const QByteArray&, bool) override
    {}
    void ConfigureUhll(const QByteArray&, const QByteArray&, const QByteArray&) override {}
    void SetNameCheck(bool, qint32) override {}
    void SetRoomOnlyVerification(bool) override {}
    void SetIgnoreAccents(bool) override {}
    void SetClarityCaFile(const QByteArray&) override {}
    void SetMicrosPaymentMethod(const QByteArray&) override {}
    void DisconnectPms() override {}
    TIcgStates IcgConnectionStates() const override { return stClosed; }
};

// The real engine behind the seam.
class TPmsEngineConfigurator : public TEngineConfigurator {
public:
    explicit TPmsEngineConfigurator(TPmsEngine& engine) : m_engine(engine) {}

    void ConfigureProtel(const QByteArray& address, const QByteArray& port, qint32 productGroup,
                         qint32 taxClass, qint32 outlet, qint32 user, bool guestPays) override;
    void ConfigureClarity(const QByteArray& address, bool ssl, qint32 category, const QByteArray& wlapp,
                          const QByteArray& mgwlpn, const QByteArray& service, const QByteArray& user,
                          const QByteArray& password, bool guestPays) override;
    void ConfigureLogicsware(const QByteArray& address, bool guestPays) override;
    void ConfigureMicros(int kind, const QByteArray& address, const QByteArray& port,
                         const QByteArray& workstation, const QByteArray& workstationNum, bool guestPays,
                         bool useComPort, const QByteArray& comPortName, int baudRateIndex) override;
    void ConfigureGenericXml(const QByteArray& address, const QByteArray& port,
                             const QByteArray& verifyTemplate, const QByteArray& paymentTemplate,
                             bool guestPays) override;
    void ConfigureCmnet(const QByteArray& guestFile, const QByteArray& paymentFile, bool guestPays) override;
    void SetFidelioService(const QByteArray& location, const QByteArray& service,
                           const QByteArray& port) override;
    void ConfigureFidelio(const QByteArray& departmentCode, bool guestPays, const QByteArray& user,
                          const QByteArray& password, const QByteArray& currency,
                          const QByteArray& description) override;
    void ConfigureIcg(const QByteArray& connectionString, bool guestPays, bool pricesFromHotspot,
                      bool taxIncluded, const QByteArray& articleCode) override;
    void ConfigureWinhms(const QByteArray& address, const QByteArray& port, const QByteArray& narration,
                         const QByteArray& revenueId, bool guestPays) override;
    void ConfigureOperaXmlPos(const QByteArray& address, const QByteArray& port,
                              const QByteArray& workstationId, const QByteArray& revenueCenter,
                              const QByteArray& waiterId, const QByteArray& paymentMethod,
                              bool guestPays) override;
    void ConfigureUhll(const QByteArray& address, const QByteArray& port, const QByteArray& dmmId) override;
    void SetNameCheck(bool enabled, qint32 letters) override;
    void SetRoomOnlyVerification(bool allowed) override;
    void SetIgnoreAccents(bool on) override;
    void SetClarityCaFile(const QByteArray& path) override;
    void SetMicrosPaymentMethod(const QByteArray& method) override;
    void DisconnectPms() override;
    TIcgStates IcgConnectionStates() const override;

    QByteArray fidelioServiceLocation() const;

private:
    TPmsEngine& m_engine;
};
