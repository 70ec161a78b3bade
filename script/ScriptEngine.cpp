/*
 * Connects script values to QObjects. FromQVariant and ToQVariant convert between QVariant and
 * TScriptValue. TQObjectScriptObject serves one object's Q_PROPERTYs and public Q_INVOKABLE
 * methods through its meta-object, matching names without regard to case. GetOrCall sends a name
 * to InvokeMethod or GetProperty, and PutLet and PutSet send it to SetProperty. Arguments are
 * converted on the way in and results on the way out. Every failure is thrown as an EScriptError
 * number.
 */
#include "ScriptEngine.h"

#include "ByteString.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QVariant>

#include <cmath>

namespace {

bool IsQObjectPointer(QMetaType T) { return T.flags().testFlag(QMetaType::PointerToQObject); }

TScriptValue FromDateTime(const QDateTime& T)
{
    const QDate d = T.date();
    const QTime t = T.time();
    return TScriptValue::Date(ScriptDateSerial(d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                               t.second() + t.msec() / 1000.0));
}

TScriptValue FromQVariant(const QVariant& V)
{
    if (!V.isValid())
        return TScriptValue();
    const QMetaType type = V.metaType();
    // A null QObject pointer becomes Nothing through ScriptObjectValue.
    if (IsQObjectPointer(type))
        return ScriptObjectValue(V.value<QObject*>());
    switch (type.id()) {
    case QMetaType::Nullptr: return TScriptValue::Null();
    case QMetaType::Bool: return TScriptValue::Boolean(V.toBool());
    case QMetaType::Short:
    case QMetaType::SChar:
    // Narrow signed types become Integer: SChar -5 gives Integer -5.
    case QMetaType::Char: return TScriptValue::Integer(static_cast<int16_t>(V.toInt()));
    case QMetaType::UChar: return TScriptValue::Byte(static_cast<uint8_t>(V.toUInt()));
    case QMetaType::Int:
    // UShort fits a Long exactly, so it goes with Int.
    case QMetaType::UShort: return TScriptValue::Long(V.toInt());
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const double d = V.toDouble();
        // For example, a UInt of 3000000000 lies outside the Long range and arrives as the Double
        // 3000000000.
        if (d >= -2147483648.0 && d <= 2147483647.0)
            return TScriptValue::Long(static_cast<int32_t>(V.toLongLong()));
        return TScriptValue::Double(d);
    }
    case QMetaType::Float:
    case QMetaType::Double: return TScriptValue::Double(V.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar: return TScriptValue::String(V.toString());
    case QMetaType::QByteArray: {
        const QByteArray b = V.toByteArray();
        return TScriptValue::String(BytesToQString(std::string_view(b.constData(), static_cast<size_t>(b.size()))));
    }
    case QMetaType::QDateTime: return FromDateTime(V.toDateTime());
    case QMetaType::QDate: return FromDateTime(QDateTime(V.toDate(), QTime(0, 0)));
    // The time alone becomes a fraction of a day: 12:00 gives 0.5 and 06:00 gives 0.25.
    case QMetaType::QTime: return TScriptValue::Date(V.toTime().msecsSinceStartOfDay() / 86400000.0);
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        std::vector<TScriptValue> items;
        // Elements are converted one by one, so nested lists become nested arrays.
        for (const QVariant& item : V.toList())
            items.push_back(FromQVariant(item));
        return TScriptValue::Array(TScriptArray::FromList(std::move(items)));
    }
    default:
        // A type Qt can turn into text still reaches the script as a String; anything else is a
        // type mismatch.
        if (V.canConvert<QString>())
            return TScriptValue::String(V.toString());
        throw EScriptError(13);
    }
}

QDateTime ToDateTime(double Serial)
{
    const TScriptDateParts p = ScriptDateParts(Serial);
    // ScriptDateParts rounds to whole seconds, so milliseconds are dropped here.
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
}

// The value as a QVariant of its own kind (for parameters and properties of type QVariant).
QVariant ToPlainQVariant(const TScriptValue& V)
{
    switch (V.Type()) {
    case TScriptType::Empty:
    case TScriptType::Missing: return QVariant();
    case TScriptType::Null: return QVariant::fromValue(nullptr);
    case TScriptType::Boolean: return QVariant(V.Int() != 0);
    case TScriptType::Integer:
    case TScriptType::Long: return QVariant(V.Int());
    case TScriptType::Byte: return QVariant::fromValue(static_cast<uchar>(V.Int()));
    case TScriptType::Double: return QVariant(V.Dbl());
    case TScriptType::Date: return QVariant(ToDateTime(V.Dbl()));
    case TScriptType::String: return QVariant(V.Str());
    case TScriptType::Object: {
        auto* q = dynamic_cast<TQObjectScriptObject*>(V.Obj().get());
        // An object that does not wrap a QObject still gives a valid QVariant, holding a null
        // pointer.
        return QVariant::fromValue<QObject*>(q ? q->Object() : nullptr);
    }
    case TScriptType::Array: {
        QVariantList list;
        // Items are read in their stored order, so an array of several dimensions comes out as one
        // flat list.
        for (const TScriptValue& item : V.Arr()->Items)
            list.append(ToPlainQVariant(item));
        return list;
    }
    }
    return QVariant();
}

// The value converted to Type, by the script conversions (error 13 when it cannot be).
QVariant ToQVariant(const TScriptValue& V, QMetaType Type)
{
    if (Type.id() == QMetaType::QVariant)
        return ToPlainQVariant(V);
    // A missing argument becomes a default-constructed value of the parameter type.
    if (V.IsMissing())
        return QVariant(Type);
    if (IsQObjectPointer(Type)) {
        if (!V.IsObject())
            throw EScriptError(424);
        QObject* o = nullptr;
        if (V.Obj()) {
            auto* q = dynamic_cast<TQObjectScriptObject*>(V.Obj().get());
            o = q ? q->Object() : nullptr;
            const QMetaObject* wanted = Type.metaObject();
            // The object must wrap a live QObject of the wanted class or one derived from it;
            // Nothing passes as a null pointer.
            if (!o || (wanted && !o->metaObject()->inherits(wanted)))
                throw EScriptError(13);
        }
        QVariant out(Type);
        *static_cast<QObject**>(out.data()) = o;
        return out;
    }
    switch (Type.id()) {
    case QMetaType::Bool: return QVariant(ScriptToBoolean(V));
    // ScriptToInteger returns int16_t, so the QVariant holds a short; values outside its range
    // fail with error 6.
    case QMetaType::Short: return QVariant::fromValue(ScriptToInteger(V));
    case QMetaType::UChar: return QVariant::fromValue(static_cast<uchar>(ScriptToByte(V)));
    case QMetaType::Int: return QVariant(ScriptToLong(V));
    case QMetaType::Double: return QVariant(ScriptToDouble(V));
    case QMetaType::Float: return QVariant(static_cast<float>(ScriptToDouble(V)));
    case QMetaType::QString: return QVariant(ScriptToString(V));
    case QMetaType::QByteArray: {
        const std::string b = QStringToBytes(ScriptToString(V));
        return QVariant(QByteArray(b.data(), static_cast<qsizetype>(b.size())));
    }
    case QMetaType::QDateTime: return QVariant(ToDateTime(ScriptToDouble(V)));
    default: break;
    }
    // For any other type, an object's default value is used, then Qt's own conversion.
    QVariant out = ToPlainQVariant(ScriptDefaultValue(V));
    if (!out.convert(Type))
        throw EScriptError(13);
    return out;
}

} // namespace

TScriptValue ScriptObjectValue(QObject* Object)
{
    // One shared wrapper is made per call, and it holds only a QPointer to the object.
    return TScriptValue::Object(Object ? std::make_shared<TQObjectScriptObject>(Object) : nullptr);
}

TQObjectScriptObject::TQObjectScriptObject(QObject* Object) : FObject(Object) {}

QObject* TQObjectScriptObject::Target() const
{
    // QPointer clears itself when the QObject is destroyed, so a script holding a dead object gets
    // error 424 instead of a dangling pointer.
    if (!FObject)
        throw EScriptError(424);
    return FObject.data();
}

QStringList TQObjectScriptObject::PropertyNames()
{
    const QMetaObject* mo = Target()->metaObject();
    QStringList names;
    // propertyCount includes the base classes, so inherited properties such as objectName are
    // listed too.
    for (int i = 0; i < mo->propertyCount(); ++i)
        names.append(QString::fromLatin1(mo->property(i).name()));
    return names;
}

QStringList TQObjectScriptObject::MethodNames()
{
    const QMetaObject* mo = Target()->metaObject();
    QStringList names;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // Signals, slots and constructors are left out; only public Q_INVOKABLE methods are
        // served.
        if (m.methodType() != QMetaMethod::Method || m.access() != QMetaMethod::Public)
            continue;
        const QString name = QString::fromLatin1(m.name());
        // Overloads share a name and are listed once.
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

bool TQObjectScriptObject::IsMethod(const QString& Name)
{
    return MethodNames().contains(Name, Qt::CaseInsensitive);
}

TScriptValue TQObjectScriptObject::GetProperty(const QString& Name)
{
    QObject* o = Target();
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        // The first property that matches without regard to case wins.
        if (Name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) == 0)
            return FromQVariant(p.read(o));
    }
    throw EScriptError(438);
}

void TQObjectScriptObject::SetProperty(const QString& Name, const TScriptValue& Value)
{
    QObject* o = Target();
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (Name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) != 0)
            continue;
        if (!p.isWritable())
            throw EScriptError(450);
        // A value that converts but that the property refuses is reported as a type mismatch.
        if (!p.write(o, ToQVariant(Value, p.metaType())))
            throw EScriptError(13);
        return;
    }
    throw EScriptError(438);
}

TScriptValue TQObjectScriptObject::InvokeMethod(const QString& Name, std::span<const TScriptValue> Args)
{
    QObject* o = Target();
    const QMetaObject* mo = o->metaObject();
    bool named = false;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // Overloads are tried in meta-object order.
        if (m.methodType() != QMetaMethod::Method || m.access() != QMetaMethod::Public ||
            Name.compare(QLatin1String(m.name()), Qt::CaseInsensitive) != 0)
            continue;
        // Recording that the name exists turns a later argument-count failure into error 450
        // instead of 438.
        named = true;
        // QMetaMethod::invoke takes at most ten arguments, so a method needing more can never be
        // called.
        if (m.parameterCount() != static_cast<int>(Args.size()) || Args.size() > 10)
            continue;
        // Arguments are held as QVariants of the parameter types; a QVariant parameter
        // points at the QVariant itself.
        std::vector<QVariant> store;
        // Reserving keeps push_back from reallocating, which would leave the data pointers already
        // placed in a dangling.
        store.reserve(Args.size());
        QGenericArgument a[10];
        for (size_t k = 0; k < Args.size(); ++k) {
            const QMetaType t = m.parameterMetaType(static_cast<int>(k));
            // A conversion error is thrown from here and ends the call; later overloads are not
            // tried.
            store.push_back(ToQVariant(Args[k], t));
            void* data = t.id() == QMetaType::QVariant ? static_cast<void*>(&store.back()) : store.back().data();
            a[k] = QGenericArgument(t.name(), data);
        }
        const QMetaType rt = m.returnMetaType();
        QVariant result;
        QGenericReturnArgument r;
        if (rt.id() == QMetaType::QVariant)
            r = QGenericReturnArgument("QVariant", &result);
        else if (rt.id() != QMetaType::Void) {
            result = QVariant(rt);
            // The return value is written into storage made for its type; a void method leaves r
            // empty.
            r = QGenericReturnArgument(rt.name(), result.data());
        }
        if (!m.invoke(o, Qt::DirectConnection, r, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]))
            throw EScriptError(5);
        return rt.id() == QMetaType::Void ? TScriptValue() : FromQVariant(result);
    }
    throw EScriptError(named ? 450 : 438);
}

TScriptValue TQObjectScriptObject::GetOrCall(const QString& Name, std::span<const TScriptValue> Args)
{
    if (Name.isEmpty())
        throw EScriptError(438);
    // A method takes priority over a property with the same name.
    if (IsMethod(Name))
        return InvokeMethod(Name, Args);
    // A property here takes no index, so arguments with a property name are error 450.
    if (!Args.empty())
        throw EScriptError(450);
    return GetProperty(Name);
}

void TQObjectScriptObject::PutLet(const QString& Name, std::span<const TScriptValue> Args, const TScriptValue& Value)
{
    if (!Args.empty() || Name.isEmpty())
        throw EScriptError(Name.isEmpty() ? 438 : 450);
    SetProperty(Name, Value);
}

void TQObjectScriptObject::PutSet(const QString& Name, std::span<const TScriptValue> Args, const TScriptValue& Value)
{
    // Set needs an object or Nothing; otherwise the assignment works as Let.
    if (!Value.IsObject())
        throw EScriptError(424);
    PutLet(Name, Args, Value);
}
