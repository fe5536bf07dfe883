#pragma once

#include "ai/AiRecords.h"
#include "foundation/Json.h"
#include "net/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

// The AI server client. Every operation is one blocking POST below
// "http://<AIServer>/dmp/ai/" with a fresh HTTP client; the operations keep no
// state between calls and may run on several threads at once. The only shared
// state is the "API-AI" log, which serialises itself.

// Where and how one request goes. FromSettings() takes a guarded snapshot of
// the settings, so it is safe on any thread; a caller that already holds the
// values (the recognition worker) fills the record itself.
struct AiEndpoint {
    QString Server;      // AIServer: host or host:port, nothing else
    QString ImageFormat; // IMGFormat of the images handed in
    // Polled while a request is in flight; true cancels it at once.
    std::function<bool()> AbortCheck;
    // Upper bound for an answer; 0 takes the operation's own bound.
    int64_t MaxAnswerBytes = 0;

    static AiEndpoint FromSettings();
};

// Bounds for answers: JSON answers are small; image archives may be large.
inline constexpr int64_t AiMaxJsonAnswerBytes = 8 * 1024 * 1024;
inline constexpr int64_t AiMaxArchiveAnswerBytes = 256 * 1024 * 1024;
// The most of a server message (or of an answer quoted for want of one) an error carries.
inline constexpr qsizetype AiMaxMessageChars = 2000;

// Module start and stop: the "API-AI" log.
void AIInitialize();
void AIFinalize();

// The image upload's file extension: IMGFormat when it is one of jpg, jpeg,
// png, bmp (any letter case, given in lower case), otherwise "jpg".
QString AIImageExtension(const QString &imgFormat);
// Standard media type for that extension.
QByteArray AIImageContentType(const QString &extension);
// "{GUID}.<ext>" with upper-case hexadecimal digits.
QString AINewImageFileName(const QString &extension);

// Posts the image to "/dmp/ai/predict" and returns the answer text unchanged.
QString AIPredict(const QByteArray &AImage, const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());
// Uploads the image with the cashier's corrections to "/dmp/ai/modify".
void AIModify(const QByteArray &AImage, const QList<TAIModify> &AModifies,
              const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());
// Uploads a paid bill's image and recognition information to "/dmp/ai/uploadlog".
void AIUploadLog(const QByteArray &AImage, const QString &AInfo, int64_t ABillID,
                 const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// The two uploads with the server's answer as it came, for a caller that
// tells a refusal (4xx) from a failure worth retrying; transport errors raise.
HttpResponse AIPostModify(const QByteArray &AImage, const QByteArray &AInfo,
                          const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());
HttpResponse AIPostUploadLog(const QByteArray &AImage, const QString &AInfo, int64_t ABillID,
                             const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// The compact "info" text of a correction upload.
QByteArray AIModifyInfo(const QList<TAIModify> &AModifies);

// Answer envelope of the library operations: "code" must be 0.
void AICheckCode(const Json &AAnswer);
// The answer's "data" member; raises "缺少Data节点" when missing.
const Json &AIGetData(const Json &AAnswer);
