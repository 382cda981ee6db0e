#pragma once
// A gateway with its admin page on loopback (any free port), Generic XML against its built-in test PMS,
// and the admin password set. The page's client logs in through the real socket.
#include "admin/adminpassword.h"
#include "admin/adminservice.h"
#include "app/core/gatewayapp.h"
#include "app/core/savecommand.h"
#include "journal/postingjournal.h"
#include "log/operatorlog.h"
#include "support/adminclient.h"
#include "support/freeport.h"
#include "support/temphome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <gtest/gtest.h>
#include <memory>

inline const QByteArray kAdminPassword = "correct horse battery";

class AdminFixture : public ::testing::Test {
protected:
    // Stores the password (unless told not to), the Generic XML settings, and starts the gateway.
    void StartGateway(bool withPassword = true, const std::function<void(TGatewayOptions&)>& adjust = {})
    {
        if (withPassword)
            AdminPassword::Store(home.dataDir(), kAdminPassword);
        options.home = home.path();
        options.port = 0;
        options.listen = QHostAddress::LocalHost;
        options.logToStderr = false;
        options.testServer = true;
        options.testServerPort = FreePort();
        options.adminPort = 0;
        QString out, err;
        QTextStream o(&out), e(&err);
        ASSERT_EQ(RunSaveCommand(home.path(),
                                 {"Generic XML", "Edit_Addr=127.0.0.1",
                                  "Edit_KWXML_Port=" + QString::number(options.testServerPort)},
                                 o, e),
                  0)
            << err.toStdString();
        if (adjust)
            adjust(options);
        app = std::make_unique<TGatewayApp>(options);
        ASSERT_TRUE(app->start());
        if (app->adminService()) // off when a test turns it off
            client = std::make_unique<TAdminClient>(app->adminService()->serverPort());
    }

    // Logs in; the session cookie and its CSRF token.
    void LogIn()
    {
        ASSERT_NE(client, nullptr);
        cookie = client->login(kAdminPassword);
        ASSERT_FALSE(cookie.isEmpty());
        csrf = client->csrf(cookie);
        ASSERT_FALSE(csrf.isEmpty());
    }

    static QJsonObject Json(const std::optional<TRawResponse>& answer)
    {
        return answer ? QJsonDocument::fromJson(answer->body).object() : QJsonObject();
    }
    static int Status(const std::optional<TRawResponse>& answer)
    {
        return answer ? answer->statusLine.split(' ').value(1).toInt() : 0;
    }
    bool LogHas(const QByteArray& text) const
    {
        for (const QByteArray& line : app->log().lines())
            if (line.contains(text))
                return true;
        return false;
    }
    int LogCount(const QByteArray& text) const
    {
        int n = 0;
        for (const QByteArray& line : app->log().lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    TempHome home;
    TGatewayOptions options;
    std::unique_ptr<TGatewayApp> app;
    std::unique_ptr<TAdminClient> client;
    QByteArray cookie, csrf;
};
