#pragma once

#include "ai/AiClient.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <optional>

// The dish-image library of the AI server: which dishes have images, their
// photos, switching dishes on or off for recognition and rebuilding the model.

// Whether the server offers the library at all (404 means it does not).
bool AIHasImageLibrary(const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// Fills AInfo with the library. The whole answer is read first: on success
// LastBuildTime and Items are replaced; on any failure AInfo is left as it was.
// An answer whose "data" has no members leaves AInfo as it was too.
void AIGetStartMsg(TIMPTool_Info &AInfo, const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// Switches dishes on (AState 1) or off (0) for recognition.
void AISetStateMsg(const QStringList &ACodes, uint8_t AState,
                   const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// Uploads a dish's photos as a zip archive; without one the dish is left
// without photos.
void AIPhotoGetFrame(const QString &ACode, const std::optional<QByteArray> &AZip = std::nullopt,
                     const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// The dish's images as a zip archive. An answer typed application/json with
// "code" 1 raises its "msg"; any other JSON answer is returned as its bytes.
QByteArray AIGetSingleImgMsg(const QString &ACode, const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// The dishes found on one photo.
QList<TAiRect> AITakingPicturesFrame(const QByteArray &APhoto,
                                     const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// Starts a rebuild of the recognition model.
void AIPreBuild(const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());

// Progress of the rebuild; AState is replaced only when the answer is whole.
void AIBuildState(TIMPTool_BuildState &AState, const AiEndpoint &AEndpoint = AiEndpoint::FromSettings());
