#pragma once

#include "check/http/http_client.h"

// The window's HTTP client component: our client (HttpClient) as the window
// holds it, under the component's name, with the client's default settings.
class TIdHTTP : public HttpClient {
    Q_OBJECT

public:
    explicit TIdHTTP(QObject* parent = nullptr) : HttpClient(parent) {}
};
