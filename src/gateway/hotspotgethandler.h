#pragma once
#include "gateway/httphandler.h"

class TInterfaceApi;

// Turns every GET request into a call of ProcessHotspotRequest and its outcome into the HTTP answer:
// plain bodies keep the connection, cloud replies close it and allow any origin.
class THotspotGetHandler : public THttpRequestHandler {
public:
    explicit THotspotGetHandler(TInterfaceApi& api) : m_api(api) {}
    void handle(const THttpRequest& request, const THttpResponder& responder) override;

private:
    TInterfaceApi& m_api;
};
