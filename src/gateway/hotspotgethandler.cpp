#include "gateway/hotspotgethandler.h"

#include "gateway/hotspotanswers.h"
#include "gateway/interfaceapi.h"

void THotspotGetHandler::handle(const THttpRequest& request, const THttpResponder& responder)
{
    m_api.ProcessHotspotRequest(request.path, request.query, [responder](const THotspotResult& result) {
        THttpAnswer answer;
        const int kind = result.CloudReply.Kind;
        if (result.IsCloud && (kind == TCloudReply::Verify || kind == TCloudReply::Payment)) {
            answer.body = BuildCloudReply(result.CloudReply);
            answer.close = true;
            answer.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
        } else {
            answer.body = result.AnswerText;
        }
        responder.respond(answer);
    });
}
