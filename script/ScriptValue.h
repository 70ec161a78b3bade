#pragma once
// The variant that scripts and their host objects exchange: the automation variant subset
// that scripts use, with the automation conversions between its types.

#include "Exception.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class IScriptObject;
struct TScriptArray;

// Type codes as VarType reports them. Missing marks an argument left out of a call.
enum class TScriptType : uint16_t {
    Empty = 0,
    Null = 1,
    Integer = 2,
    Long = 3,
    Double = 5,
    Date = 7,
    String = 8,
    Object = 9,
    Missing = 10,
    Boolean = 11,
    Byte = 17,
    Array = 8204,
};

class TScriptValue {
public:
    TScriptValue() noexcept : FType(TScriptType::Empty), FDbl(0) {}
    TScriptValue(const TScriptValue& Other) : FType(TScriptType::Empty) { CopyFrom(Other); }
    TScriptValue(TScriptValue&& Other) noexcept : FType(TScriptType::Empty) { MoveFrom(Other); }
    TScriptValue& operator=(const TScriptValue& Other)
    {
        if (this != &Other) {
            if (Trivial(FType) && Trivial(Other.FType)) {
                FType = Other.FType;
                FDbl = Other.FDbl;
            } else {
                Release();
                CopyFrom(Other);
            }
        }
        return *this;
    }
    TScriptValue& operator=(TScriptValue&& Other) noexcept
    {
        if (this != &Other) {
            Release();
            MoveFrom(Other);
        }
        return *this;
    }
    ~TScriptValue() { Release(); }

    static TScriptValue Null() { return Make(TScriptType::Null); }
    static TScriptValue Missing() { return Make(TScriptType::Missing); }
    static TScriptValue Integer(int16_t V) { return MakeInt(TScriptType::Integer, V); }
    static TScriptValue Long(int32_t V) { return MakeInt(TScriptType::Long, V); }
    static TScriptValue Byte(uint8_t V) { return MakeInt(TScriptType::Byte, V); }
    static TScriptValue Boolean(bool V) { return MakeInt(TScriptType::Boolean, V ? -1 : 0); }
    static TScriptValue Double(double V);
    static TScriptValue Date(double V);
    static TScriptValue String(QString V);
    // A null pointer makes Nothing.
    static TScriptValue Object(std::shared_ptr<IScriptObject> V);
    static TScriptValue Array(std::shared_ptr<TScriptArray> V);

    TScriptType Type() const noexcept { return FType; }
    bool IsEmpty() const noexcept { return FType == TScriptType::Empty; }
    bool IsNull() const noexcept { return FType == TScriptType::Null; }
    bool IsMissing() const noexcept { return FType == TScriptType::Missing; }
    bool IsString() const noexcept { return FType == TScriptType::String; }
    bool IsObject() const noexcept { return FType == TScriptType::Object; }
    bool IsArray() const noexcept { return FType == TScriptType::Array; }
    bool IsNothing() const noexcept { return FType == TScriptType::Object && !FObj; }
    // Integer, Long, Byte and Boolean hold their value here.
    bool IsIntegral() const noexcept
    {
        return FType == TScriptType::Integer || FType == TScriptType::Long || FType == TScriptType::Byte ||
               FType == TScriptType::Boolean;
    }

    // Raw payloads; valid only for the matching type.
    int32_t Int() const noexcept { return FInt; }
    double Dbl() const noexcept { return FDbl; }
    const QString& Str() const noexcept { return FStr; }
    QString& MutableStr() noexcept { return FStr; }
    const std::shared_ptr<IScriptObject>& Obj() const noexcept { return FObj; }
    const std::shared_ptr<TScriptArray>& Arr() const noexcept { return FArr; }
    // The array, copied first when another value shares it (arrays are values).
    TScriptArray& MutableArr();

private:
    static bool Trivial(TScriptType T) noexcept
    {
        return T != TScriptType::String && T != TScriptType::Object && T != TScriptType::Array;
    }
    static TScriptValue Make(TScriptType T)
    {
        TScriptValue v;
        v.FType = T;
        return v;
    }
    static TScriptValue MakeInt(TScriptType T, int32_t V)
    {
        TScriptValue v;
        v.FType = T;
        v.FInt = V;
        return v;
    }
    void Release() noexcept;
    void CopyFrom(const TScriptValue& Other);
    void MoveFrom(TScriptValue& Other) noexcept;

    TScriptType FType;
    union {
        int32_t FInt;
        double FDbl;
        QString FStr;
        std::shared_ptr<IScriptObject> FObj;
        std::shared_ptr<TScriptArray> FArr;
    };
};

// An array of any rank, stored with the first index running fastest.
struct TScriptBound {
    int32_t Lower = 0;
    int32_t Count = 0;
};

struct TScriptArray {
    std::vector<TScriptBound> Bounds; // empty: a dynamic array not yet dimensioned
    std::vector<TScriptValue> Items;
    bool Fixed = false; // declared with its size: ReDim refuses it

    // One-dimensional array with lower bound 0 holding Values.
    static std::shared_ptr<TScriptArray> FromList(std::vector<TScriptValue> Values);
    // Element at the given indexes; error 9 when the rank or an index is out of range.
    TScriptValue& At(const int32_t* Indexes, size_t Count);
};

// A script error: the number and text the script sees in Err.
class EScriptError : public Exception {
public:
    explicit EScriptError(int Number);
    EScriptError(int Number, QString Description, QString Source = QString());
    int Number() const noexcept { return FNumber; }
    const QString& Description() const noexcept { return FDescription; }
    const QString& Source() const noexcept { return FSource; }

private:
    int FNumber;
    QString FDescription;
    QString FSource;
};

// The text of a run-time error number, or an empty text when the number has none.
QString ScriptErrorText(int Number);
// The source name that run-time errors raised by the engine carry.
extern const char* const kScriptRuntimeSource;

// The default value of an object (its unnamed member); other values pass through.
TScriptValue ScriptDefaultValue(const TScriptValue& V);

// Automation conversions. They raise 13 (type mismatch), 94 (Null), 6 (overflow).
double ScriptToDouble(const TScriptValue& V);
int32_t ScriptToLong(const TScriptValue& V);   // rounds half to even
int16_t ScriptToInteger(const TScriptValue& V);
uint8_t ScriptToByte(const TScriptValue& V);
bool ScriptToBoolean(const TScriptValue& V);
QString ScriptToString(const TScriptValue& V);
// A number type (Integer, Long, Byte, Double, Date; Boolean and Empty as Integer; strings as
// Double) for arithmetic. Null passes through.
TScriptValue ScriptToNumber(const TScriptValue& V);

// Rounds half to even, as the conversions to the integer types do.
double ScriptRoundEven(double X);
// Parses a number as the conversions read it (blanks, sign, digits with thousands commas,
// fraction, exponent, &H and &O forms); false when Text is not a number.
bool ScriptParseNumber(const QString& Text, double& Out);
// Number and date texts in the English (United States) format.
QString ScriptFormatDouble(double V);
QString ScriptFormatDate(double Serial);
// Date serial (days since 30 December 1899) of a date and time and back.
double ScriptDateSerial(int Year, int Month, int Day, int Hour, int Minute, double Second);
struct TScriptDateParts {
    int Year, Month, Day, Hour, Minute, Second, WeekDay;
};
TScriptDateParts ScriptDateParts(double Serial);
