#pragma once
#include "admin/adminbackend.h"
#include "admin/adminhttp.h"

#include <QJsonObject>

// The JSON answers of the admin page's API, each a face of a piece the window and the CLI use: the
// /health document and the journal's counts, the operator log, the journal, the settings of --show and
// --save, the PMS link and a verify through the engine. Who may call them is decided before.
class TAdminApi {
public:
    explicit TAdminApi(const TAdminSources& sources) : m_sources(sources) {}

    TAdminResponse Status() const;
    TAdminResponse Log(const QByteArray& query) const;
    TAdminResponse ToggleDetailLog(const QHostAddress& peer);
    TAdminResponse Journal(const QByteArray& query, bool csv) const;
    TAdminResponse Settings(const QByteArray& query) const;
    TAdminResponse SaveSettings(const QByteArray& body, const QHostAddress& peer);
    TAdminResponse Disconnect(const QHostAddress& peer);
    void TestVerify(const QByteArray& body, const QHostAddress& peer, const TAdminReply& reply);

private:
    void Note(const QHostAddress& peer, const QByteArray& what) const;

    TAdminSources m_sources;
};

// JSON as the page gets it: compact, and with "<", ">" and "&" written as \u escapes, so that texts from
// guests and PMSs never read as markup, even to a reader that mistakes the answer for HTML.
QByteArray AdminJson(const QJsonObject& object);
TAdminResponse AdminJsonAnswer(int status, const QJsonObject& object);
TAdminResponse AdminJsonError(int status, const QString& message);
// The value of a query or form parameter ("+" is a space); a null string when absent.
QString AdminParam(const QByteArray& query, const QString& name);
