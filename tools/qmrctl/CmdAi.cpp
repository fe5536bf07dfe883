/*
 * Registers the "ai" commands through namespace-scope objects, each pairing a command name and
 * usage text with a handler. Handlers check their arguments and read their input files first, so a
 * bad call fails before the AI module starts. The request then runs inside withModule, which
 * starts the module, builds the endpoint from the settings, passes it to the handler's inner
 * function and finalises the module afterwards. Results go out as JSON, except the raw answer of
 * the predict command. Errors travel as exceptions, and a handler that finishes returns 0.
 */
#include "Command.h"

#include "ai/AiClient.h"
#include "ai/AiLibrary.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QFile>
#include <QSaveFile>

namespace {

using qmrctl::Args;

// The settings as the program reads them, without rewriting the file.
AiEndpoint endpointFromSettings()
{
    const TSetting s = qmrctl::readSettings();
    // Without a server address there is nothing to call, so the command ends here, before its
    // inner function runs.
    if (s.AIServer.isEmpty())
        throw QmrError(QStringLiteral("没有设置AI识别服务地址"));
    AiEndpoint e;
    e.Server = s.AIServer;
    e.ImageFormat = s.IMGFormat;
    return e;
}

QByteArray readInput(const QString &path)
{
    QFile f(path);
    // The message carries both the path and the system's reason, because the handlers let this
    // exception through without adding context.
    if (!f.open(QIODevice::ReadOnly))
        throw QmrError(QStringLiteral("读取文件失败[%1]: %2").arg(path, f.errorString()));
    return f.readAll();
}

// The module log lives for one command, as it does for the program's run.
template <typename Fn> int withModule(Fn fn)
{
    // Stands outside the try block: if the start itself throws, AIFinalize is not called for a
    // module that never came up.
    AIInitialize();
    try {
        // The endpoint is built inside the try block, so a missing server address also passes
        // through AIFinalize. The result is kept in rc because the module must stay up until fn
        // has finished.
        const int rc = fn(endpointFromSettings());
        AIFinalize();
        return rc;
    } catch (...) {
        AIFinalize();
        // Rethrows the same exception with its type intact, so a UsageError or QmrError raised in
        // fn reaches the caller as such.
        throw;
    }
}

Json toJson(const TAiRect &r)
{
    return Json{{"CenterX", r.CenterX}, {"CenterY", r.CenterY}, {"W", r.W}, {"H", r.H}};
}

Json toJson(const TAiPredictDataFood &f)
{
    // Confidence goes through the same text conversion as ID, so a reader of the output gets a
    // string, not a number.
    return Json{{"ID", qjson::toStd(f.ID)}, {"Confidence", qjson::toStd(f.Confidence)}};
}

Json toJson(const TAiPredict &p)
{
    // Starts as an explicit array, so an answer without dishes prints [] and not null; ext below
    // does the same for a dish without alternatives.
    Json data = Json::array();
    for (const TAiPredictData &d : p.Data) {
        Json ext = Json::array();
        for (const TAiPredictDataFood &f : d.ExtFoods)
            ext.push_back(toJson(f));
        // ext is built anew for each dish, so it can be moved out here without affecting the next
        // round.
        data.push_back(
            Json{{"Rect", toJson(d.Rect)}, {"Food", toJson(d.Food)}, {"ExtFoods", std::move(ext)}});
    }
    return Json{
        {"Code", p.Code}, {"Data", std::move(data)}, {"Msg", qjson::toStd(p.Msg)}, {"Success", p.Success}};
}

std::string timeText(const QDateTime &t)
{
    // An invalid date gives an empty string, so a time that was never set prints as "".
    return qjson::toStd(t.toString(Qt::ISODate));
}

// NEWID:NEWNAME:OLDID:OLDNAME:X,Y,W,H
TAIModify parseFix(const QString &text)
{
    // Empty parts are kept and exactly five are required, so a name cannot contain a colon, while
    // an ID or name may be left empty. "A1:Rice:A2:Soup:10,20,30,40" gives new dish A1 Rice, old
    // dish A2 Soup and the rectangle 10, 20, 30, 40.
    const QStringList parts = text.split(QLatin1Char(':'));
    // Only builds the exception; each caller throws it, so every rejection quotes the whole --fix
    // text.
    const auto bad = [&] { return qmrctl::UsageError(("bad --fix " + text).toStdString()); };
    if (parts.size() != 5)
        throw bad();
    const QStringList rect = parts[4].split(QLatin1Char(','));
    if (rect.size() != 4)
        throw bad();
    int64_t v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Blanks around a number are dropped, so "10, 20, 30, 40" in one quoted argument works
        // too. A fraction such as 10.5 is refused.
        v[i] = rect[i].trimmed().toLongLong(&ok);
        if (!ok)
            throw bad();
    }
    TAIModify m;
    m.NewID = parts[0];
    m.NewName = parts[1];
    m.OldID = parts[2];
    m.OldName = parts[3];
    m.Rect = TAiRect{v[0], v[1], v[2], v[3]};
    return m;
}

const qmrctl::CommandRegistrar
    predict("ai predict", "IMAGE [--mapped]  recognise an image; the answer as sent, or the mapped record",
            [](const Args &a) {
                const QByteArray image = readInput(a.positional(0));
                // Capturing by reference is fine here, as withModule calls the function before it
                // returns and the image outlives that call.
                return withModule([&](const AiEndpoint &e) {
                    const QString answer = AIPredict(image, e);
                    // Without --mapped the answer is printed unparsed, which also shows one that
                    // does not fit TAiPredict. With it, the text is read into the record and
                    // written back, so only the fields that toJson lists appear.
                    if (a.has(QStringLiteral("--mapped")))
                        qmrctl::printJson(toJson(MapFromJson<TAiPredict>(answer)));
                    else
                        qmrctl::printText(answer);
                    return 0;
                });
            });

const qmrctl::CommandRegistrar
    modify("ai modify", "IMAGE --fix NEWID:NEWNAME:OLDID:OLDNAME:X,Y,W,H [--fix ...]  upload corrections",
           [](const Args &a) {
               const QByteArray image = readInput(a.positional(0));
               QList<TAIModify> fixes;
               // All corrections are parsed before the module starts, so one malformed --fix means
               // that none of them is uploaded.
               for (const QString &f : a.values(QStringLiteral("--fix")))
                   fixes.append(parseFix(f));
               if (fixes.isEmpty())
                   throw qmrctl::UsageError("at least one --fix is needed");
               return withModule([&](const AiEndpoint &e) {
                   AIModify(image, fixes, e);
                   qmrctl::printJson(Json{{"ok", true}, {"count", fixes.size()}});
                   return 0;
               });
           });

const qmrctl::CommandRegistrar
    uploadLog("ai upload-log", "IMAGE --info TEXT --id BILLID  upload a paid bill's image and information",
              [](const Args &a) {
                  const QByteArray image = readInput(a.positional(0));
                  if (!a.has(QStringLiteral("--info")) || !a.has(QStringLiteral("--id")))
                      throw qmrctl::UsageError("--info and --id are needed");
                  // The bill number must fit a signed 64-bit integer; ok separates a real 0 from
                  // text that is not a number.
                  bool ok = false;
                  const qint64 id = a.value(QStringLiteral("--id")).toLongLong(&ok);
                  if (!ok)
                      throw qmrctl::UsageError("--id must be a whole number");
                  return withModule([&](const AiEndpoint &e) {
                      AIUploadLog(image, a.value(QStringLiteral("--info")), id, e);
                      qmrctl::printJson(Json{{"ok", true}});
                      return 0;
                  });
              });

const qmrctl::CommandRegistrar
    hasLibrary("ai has-library", " whether the server offers the dish-image library", [](const Args &) {
        return withModule([](const AiEndpoint &e) {
            // Prints the bare value, not an object with a named field as most commands here do.
            qmrctl::printJson(Json(AIHasImageLibrary(e)));
            return 0;
        });
    });

const qmrctl::CommandRegistrar library("ai library", " the dish-image library", [](const Args &) {
    return withModule([](const AiEndpoint &e) {
        TIMPTool_Info info;
        // Fills info in place; the items and the last build time both come from this one call.
        AIGetStartMsg(info, e);
        Json items = Json::array();
        for (const TIMPTool_Item &i : info.Items)
            items.push_back(Json{{"Code", qjson::toStd(i.Code)},
                                 {"ImgCount", i.ImgCount},
                                 {"Active", i.Active},
                                 {"Builded", i.Builded},
                                 {"CreateTime", timeText(i.CreateTime)}});
        qmrctl::printJson(Json{{"LastBuildTime", timeText(info.LastBuildTime)}, {"Items", std::move(items)}});
        return 0;
    });
});

const qmrctl::CommandRegistrar
    setState("ai set-state", "STATE CODE[,CODE...]  switch dishes on (1) or off (0) for recognition",
             [](const Args &a) {
                 const QString state = a.positional(0);
                 // Compares the text itself, so "01" or "true" is refused. That also means the
                 // conversion to uint8_t below can only yield 0 or 1.
                 if (state != QLatin1String("0") && state != QLatin1String("1"))
                     throw qmrctl::UsageError("STATE is 0 or 1");
                 // Stray commas are ignored: "A1,,A2," gives A1 and A2, while "," alone leaves no
                 // code and is refused below.
                 const QStringList codes = a.positional(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
                 if (codes.isEmpty())
                     throw qmrctl::UsageError("no item code given");
                 return withModule([&](const AiEndpoint &e) {
                     AISetStateMsg(codes, uint8_t(state.toUInt()), e);
                     qmrctl::printJson(Json{{"ok", true}});
                     return 0;
                 });
             });

const qmrctl::CommandRegistrar photoFrame("ai photo-frame", "IMAGE  the dishes the server finds on a photo",
                                          [](const Args &a) {
                                              const QByteArray image = readInput(a.positional(0));
                                              return withModule([&](const AiEndpoint &e) {
                                                  Json boxes = Json::array();
                                                  // Each rectangle is printed in the form used by the
                                                  // mapped prediction; a photo without dishes gives
                                                  // [].
                                                  for (const TAiRect &r : AITakingPicturesFrame(image, e))
                                                      boxes.push_back(toJson(r));
                                                  qmrctl::printJson(boxes);
                                                  return 0;
                                              });
                                          });

const qmrctl::CommandRegistrar
    getImages("ai get-images", "CODE --out FILE  save a dish's images (a zip archive)", [](const Args &a) {
        const QString code = a.positional(0);
        const QString out = a.value(QStringLiteral("--out"));
        // Checked before the download, so the server is not asked for images that have nowhere to
        // go.
        if (out.isEmpty())
            throw qmrctl::UsageError("--out FILE is needed");
        return withModule([&](const AiEndpoint &e) {
            const QByteArray bytes = AIGetSingleImgMsg(code, e);
            QSaveFile f(out);
            // The order matters: open, write in full, then commit. QSaveFile replaces the target
            // only on commit, so a failed or short write leaves an existing file as it was. The
            // success report below is printed only after that.
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
                throw QmrError(QStringLiteral("写入文件失败[%1]: %2").arg(out, f.errorString()));
            qmrctl::printJson(Json{{"ok", true}, {"bytes", bytes.size()}, {"out", qjson::toStd(out)}});
            return 0;
        });
    });

const qmrctl::CommandRegistrar
    uploadPhotos("ai upload-photos",
                 "CODE [ZIPFILE]  upload a dish's photos; without a file the dish is left without photos",
                 [](const Args &a) {
                     const QString code = a.positional(0);
                     // Keeps "no file given" apart from "file given": an empty optional leaves the
                     // dish without photos. A ZIPFILE that cannot be opened throws in readInput,
                     // so a mistyped path does not turn into that case.
                     std::optional<QByteArray> zip;
                     if (a.positional().size() > 1)
                         zip = readInput(a.positional(1));
                     return withModule([&](const AiEndpoint &e) {
                         AIPhotoGetFrame(code, zip, e);
                         qmrctl::printJson(Json{{"ok", true}});
                         return 0;
                     });
                 });

const qmrctl::CommandRegistrar build("ai build", " start a rebuild of the recognition model",
                                     [](const Args &) {
                                         // Returns once the call to start the rebuild is done and
                                         // does not wait for the model; "ai build-state" reports
                                         // how far it has come.
                                         return withModule([](const AiEndpoint &e) {
                                             AIPreBuild(e);
                                             qmrctl::printJson(Json{{"ok", true}});
                                             return 0;
                                         });
                                     });

const qmrctl::CommandRegistrar
    buildState("ai build-state", " progress of the model rebuild", [](const Args &) {
        return withModule([](const AiEndpoint &e) {
            TIMPTool_BuildState s;
            // Asks once and prints what came back. There is no polling here, so following a
            // rebuild means running the command again.
            AIBuildState(s, e);
            qmrctl::printJson(Json{{"Code", s.Code},
                                   {"Msg", qjson::toStd(s.Msg)},
                                   {"Succ", s.Succ},
                                   {"Data_All", s.Data_All},
                                   {"Data_Curr", s.Data_Curr},
                                   {"Data_Desc", qjson::toStd(s.Data_Desc)}});
            return 0;
        });
    });

} // namespace
