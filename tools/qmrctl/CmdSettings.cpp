#include "Command.h"

#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QFile>

namespace {

TSetting loadForReading()
{
    return qmrctl::readSettings();
}

Json toJson(const TSetting &s)
{
    const auto str = [](const QString &v) { return qjson::toStd(v); };
    return Json{
        {"CYServer", str(s.CYServer)},
        {"AIServer", str(s.AIServer)},
        {"MatchingCount", s.MatchingCount},
        {"MatchInterval", s.MatchInterval},
        {"CameraWidth", s.CameraWidth},
        {"CameraHeight", s.CameraHeight},
        {"CameraFrameRate", s.CameraFrameRate},
        {"CameraClipRect",
         {{"Left", s.CameraClipRect.Left},
          {"Top", s.CameraClipRect.Top},
          {"Right", s.CameraClipRect.Right},
          {"Bottom", s.CameraClipRect.Bottom}}},
        {"DeviceID", str(s.DeviceID)},
        {"CameraIndex", s.CameraIndex},
        {"BatchBill", s.BatchBill},
        {"AllowEdit", s.AllowEdit},
        {"EditNotify", s.EditNotify},
        {"AllowEC", s.AllowEC},
        {"ECNotify", s.ECNotify},
        {"Cash", s.Cash},
        {"Timely", s.Timely},
        {"DeviceMgrReadCard", s.DeviceMgrReadCard},
        {"BO_Name", str(s.BO_Name)},
        {"IMGFormat", str(s.IMGFormat)},
        {"AutoClose_SuccessPay", s.AutoClose_SuccessPay},
        {"Discount", s.Discount},
        {"DefaultReferrer", str(s.DefaultReferrer)},
    };
}

const qmrctl::CommandRegistrar show("settings show", "print the settings the program loads",
                                    [](const qmrctl::Args &) {
                                        qmrctl::printJson(toJson(loadForReading()));
                                        return 0;
                                    });

const qmrctl::CommandRegistrar check("settings check",
                                     "exit 1 with the message when a server address is missing",
                                     [](const qmrctl::Args &) {
                                         loadForReading().Check();
                                         qmrctl::printJson(Json{{"ok", true}});
                                         return 0;
                                     });

} // namespace
