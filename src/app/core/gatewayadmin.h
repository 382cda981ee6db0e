#pragma once
#include "admin/adminbackend.h"

#include <QString>
#include <cstdio>
#include <memory>

class TAdminService;
class TGatewayApp;

// The admin page of a running gateway: the page's service over the gateway's pieces, and the backend
// that lets it reach the application's (the --show and --save paths, the reload of SIGHUP, Disconnect
// and the detail-log switch of SIGUSR1).
class TGatewayAdmin : public TAdminBackend {
public:
    explicit TGatewayAdmin(TGatewayApp& app);
    ~TGatewayAdmin() override;

    // The page as the options and [Admin] of pmsini.ini say: nullptr when it is off or cannot listen
    // (logged either way).
    static std::unique_ptr<TGatewayAdmin> StartFor(TGatewayApp& app);
    TAdminService& service() { return *m_service; }

    TAdminStoredFields StoredFields(const QString& type) override;
    TAdminSaveResult SaveSettings(const QString& type, const QStringList& assignments) override;
    bool ApplyStoredSettings() override;
    void DisconnectPms() override;
    void ToggleDetailLog() override;

private:
    TGatewayApp& m_app;
    std::unique_ptr<TAdminService> m_service;
};

// "--set-admin-password": reads the password from in (asked twice, without echo, when in is a terminal)
// and stores its hash in the home's data folder. Returns the exit code (0 stored, 1 not written, 2 refused).
int RunSetAdminPassword(const QString& home, FILE* in, FILE* out, FILE* err);
