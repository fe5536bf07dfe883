#pragma once

// The request frame shared by every AI operation (private to src/ai).

#include "ai/AiClient.h"
#include "net/HttpClient.h"

#include <memory>

class TFileLog;

namespace aiframe {

// "http://" + AIServer + path, the address checked first.
QString url(const AiEndpoint &endpoint, const char *path);
// A fresh client for one request, with the endpoint's abort check and bound.
HttpClient client(const AiEndpoint &endpoint, int64_t defaultMaxAnswer, const HttpTimeouts &timeouts = {});
// The "files" part holding an encoded image.
MultipartPart imagePart(const QByteArray &image, const AiEndpoint &endpoint);
// Status check, then the body parsed as JSON.
Json parseAnswer(const HttpResponse &response);
// An answer value read as an integer: integers, floating numbers without a
// fraction and decimal texts. False for anything else.
bool readInteger(const Json &value, int64_t &out);
// The module log, or none outside AIInitialize/AIFinalize.
std::shared_ptr<TFileLog> moduleLog();

} // namespace aiframe
