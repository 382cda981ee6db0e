/*
 * Checks requests for guarded paths against the settings route's allow-lists, passes the others to
 * the interface API and turns the result it reports into a cloud reply or a plain answer.
 */
#include "gateway/hotspotgethandler.h"

#include "gateway/hotspotanswers.h"
#include "gateway/interfaceapi.h"
#include "gateway/settingsroute.h"

void THotspotGetHandler::handle(const THttpRequest& request, const THttpResponder& responder)
{
    if (NeedsSettingsAllowList(request.path)) {
        TSettingsRoute* route = m_api.settingsRoute();
        const bool monitoring = IsMonitoringPath(request.path);
        if (route && !(monitoring ? route->allowsMonitoring(request) : route->allowsRequest(request))) {
            THttpAnswer refused;
            refused.status = 403;
            responder.respond(refused);
            return;
        }
    }
    // The responder is captured by value and the request not at all, because the result may arrive
    // after handle() has returned.
    m_api.ProcessHotspotRequest(request.path, request.query, [responder](const THotspotResult& result) {
        THttpAnswer answer;
        const int kind = result.CloudReply.Kind;
        // A cloud result of another kind takes the plain branch and is answered with its
        // AnswerText.
        if (result.IsCloud && (kind == TCloudReply::Verify || kind == TCloudReply::Payment)) {
            answer.body = BuildCloudReply(result.CloudReply);
            answer.close = true;
            answer.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
        } else {
            answer.status = result.HttpStatus;
            answer.contentType = result.ContentType;
            answer.body = result.AnswerText;
        }
        responder.respond(answer);
    });
}
