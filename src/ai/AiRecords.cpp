#include "ai/AiRecords.h"

using jsonmap::field;

TRectF TAiRect::ToRectF() const
{
    const double left = double(CenterX) - double(W) / 2.0;
    const double top = double(CenterY) - double(H) / 2.0;
    return TRectF{float(left), float(top), float(left + double(W)), float(top + double(H))};
}

const jsonmap::FieldTable<TAiRect> &TAiRect::MapFields()
{
    static const jsonmap::FieldTable<TAiRect> table{
        field<&TAiRect::CenterX>("CenterX", TMapJSONAttribut("x", int64_t(0))),
        field<&TAiRect::CenterY>("CenterY", TMapJSONAttribut("y", int64_t(0))),
        field<&TAiRect::W>("W", TMapJSONAttribut("w", int64_t(0))),
        field<&TAiRect::H>("H", TMapJSONAttribut("h", int64_t(0))),
    };
    return table;
}

const jsonmap::FieldTable<TAiPredictDataFood> &TAiPredictDataFood::MapFields()
{
    static const jsonmap::FieldTable<TAiPredictDataFood> table{
        field<&TAiPredictDataFood::ID>("ID", TMapJSONAttribut("id", QString())),
        field<&TAiPredictDataFood::Confidence>("Confidence", TMapJSONAttribut("confidence", QString())),
    };
    return table;
}

const jsonmap::FieldTable<TAiPredictData> &TAiPredictData::MapFields()
{
    static const jsonmap::FieldTable<TAiPredictData> table{
        field<&TAiPredictData::Rect>("Rect", TMapJSONAttribut("rect", nullptr)),
        field<&TAiPredictData::Food>("Food", TMapJSONAttribut("food", nullptr)),
        field<&TAiPredictData::ExtFoods>("ExtFoods", TMapJSONAttribut("ext", nullptr)),
    };
    return table;
}

const jsonmap::FieldTable<TAiPredict> &TAiPredict::MapFields()
{
    static const jsonmap::FieldTable<TAiPredict> table{
        field<&TAiPredict::Code>("Code", TMapJSONAttribut("code", int64_t(0))),
        field<&TAiPredict::Data>("Data", TMapJSONAttribut("data", nullptr)),
        field<&TAiPredict::Msg>("Msg", TMapJSONAttribut("msg", QString())),
        field<&TAiPredict::Success>("Success", TMapJSONAttribut("success", false)),
    };
    return table;
}

void TAiPredict::GetAllFood(const TGetFoodFunc &AFunc) const
{
    for (const TAiPredictData &d : Data)
        if (!AFunc(d.Food))
            return;
}

void TAiPredict::GetAllFoodEx(const TGetFoodFuncEx &AFuncEx) const
{
    for (int i = 0; i < Data.size(); ++i)
        if (!AFuncEx(Data[i].Food, i))
            return;
}
