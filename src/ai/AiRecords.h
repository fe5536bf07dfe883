#pragma once

#include "foundation/JsonMapping.h"
#include "foundation/Setting.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

// Records in which the AI server's answers travel.

// A dish's box in pixels of the uploaded image, given by its centre.
struct TAiRect {
    int64_t CenterX = 0;
    int64_t CenterY = 0;
    int64_t W = 0;
    int64_t H = 0;

    // Left/top from the centre; the halves are taken in floating point so an
    // odd width keeps its half pixel.
    TRectF ToRectF() const;

    bool operator==(const TAiRect &) const = default;

    static constexpr const char *MapTypeName = "TAiRect";
    static const jsonmap::FieldTable<TAiRect> &MapFields();
};

// One dish candidate.
struct TAiPredictDataFood {
    QString ID;         // the catering server's item code
    QString Confidence; // the server's confidence, as text

    bool operator==(const TAiPredictDataFood &) const = default;

    static constexpr const char *MapTypeName = "TAiPredictDataFood";
    static const jsonmap::FieldTable<TAiPredictDataFood> &MapFields();
};

// One recognised box.
struct TAiPredictData {
    TAiRect Rect;
    TAiPredictDataFood Food;            // the best candidate
    QList<TAiPredictDataFood> ExtFoods; // further candidates, in the server's order

    bool operator==(const TAiPredictData &) const = default;

    static constexpr const char *MapTypeName = "TAiPredictData";
    static const jsonmap::FieldTable<TAiPredictData> &MapFields();
};

// One recognition answer.
struct TAiPredict {
    using TGetFoodFunc = std::function<bool(const TAiPredictDataFood &)>;
    using TGetFoodFuncEx = std::function<bool(const TAiPredictDataFood &, int)>;

    int64_t Code = 0;
    QList<TAiPredictData> Data;
    QString Msg;
    bool Success = false;

    // Calls AFunc with each box's Food in order; stops when it returns false.
    void GetAllFood(const TGetFoodFunc &AFunc) const;
    // The same, with the box's index counted from 0.
    void GetAllFoodEx(const TGetFoodFuncEx &AFuncEx) const;

    bool operator==(const TAiPredict &) const = default;

    static constexpr const char *MapTypeName = "TAiPredict";
    static const jsonmap::FieldTable<TAiPredict> &MapFields();
};

// One correction made by the cashier.
struct TAIModify {
    QString NewID;
    QString NewName;
    QString OldID;
    QString OldName;
    TAiRect Rect; // the box as the server returned it
};

// One dish in the server's image library.
struct TIMPTool_Item {
    QString Code;
    int32_t ImgCount = 0;
    bool Active = false;
    bool Builded = false;
    QDateTime CreateTime; // local time

    bool operator==(const TIMPTool_Item &) const = default;
};

struct TIMPTool_Info {
    QDateTime LastBuildTime; // local time of the last model build
    QList<TIMPTool_Item> Items;
};

// Progress of a model build.
struct TIMPTool_BuildState {
    int32_t Code = 0;
    QString Msg;
    bool Succ = false;      // the build has finished
    int64_t Data_All = 100; // steps in all
    int64_t Data_Curr = 0;  // steps done
    QString Data_Desc;      // time remaining, as the server words it
};
