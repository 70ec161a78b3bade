#pragma once
// The enumerations of the nodes' published properties, known to Qt's meta-object system so
// that the object inspector lists them. The engine's field types and the sets get a form of
// their own here: the same names, and for a set a flag type whose value i is bit i, as
// records store it.

#include <QObject>

#include <cstdint>

namespace TwTypes {
Q_NAMESPACE

enum TTestFieldType { tfNone, tfRequired, tfNotRequired };
Q_ENUM_NS(TTestFieldType)

enum THTMLType { htDefault, htVariable, htOutput };
Q_ENUM_NS(THTMLType)

// The key a screen action presses; NONE sends nothing.
enum class TAidKey : uint8_t {
    PF01,
    PF02,
    PF03,
    PF04,
    PF05,
    PF06,
    PF07,
    PF08,
    PF09,
    PF10,
    PF11,
    PF12,
    PF13,
    PF14,
    PF15,
    PF16,
    PF17,
    PF18,
    PF19,
    PF20,
    PF21,
    PF22,
    PF23,
    PF24,
    ENTER,
    CLEAR,
    SYSREQ,
    ATTN,
    PA1,
    PA2,
    PA3,
    PGUP,
    PGDOWN,
    NONE,
};
Q_ENUM_NS(TAidKey)

enum TScriptEvent { seBuildResponse, seHandleRequest };
Q_ENUM_NS(TScriptEvent)

enum TStylePropertyType { ptString, ptInteger, ptBoolean, ptStyleClass };
Q_ENUM_NS(TStylePropertyType)

enum TTestFlag { tfRow = 1 << 0, tfCol = 1 << 1, tfLen = 1 << 2, tfData = 1 << 3, tfType = 1 << 4 };
Q_DECLARE_FLAGS(TTestFlags, TTestFlag)
Q_FLAG_NS(TTestFlags)

enum TAttrFlag {
    attProtected = 1 << 0,
    attUnProtected = 1 << 1,
    attAlphanumeric = 1 << 2,
    attNumeric = 1 << 3,
    attAlphabeticOnly = 1 << 4,
    attNumericOnly = 1 << 5,
    attSignedNumeric = 1 << 6,
    attDigits = 1 << 7,
    attMagneticStripe = 1 << 8,
    attHigh = 1 << 9,
    attNormal = 1 << 10,
    attInvisible = 1 << 11,
    attDisplay = 1 << 12,
    attNonDisplay = 1 << 13,
    attModified = 1 << 14,
    attNonModified = 1 << 15,
    attAlphanumericShift = 1 << 16,
    attNumericShift = 1 << 17,
    attDupEnable = 1 << 18,
    attByPass = 1 << 19,
    attAutoEnter = 1 << 20,
    attFieldExitRequired = 1 << 21,
    attMonoCase = 1 << 22,
    attMandatory = 1 << 23,
    attNoAdjust = 1 << 24,
    attRightZero = 1 << 25,
    attRightBlank = 1 << 26,
    attMandatoryFill = 1 << 27,
    attKataShift = 1 << 28,
};
Q_DECLARE_FLAGS(TAttr, TAttrFlag)
Q_FLAG_NS(TAttr)

enum TAspTypeFlag { atIn = 1 << 0, AtOut = 1 << 1 };
Q_DECLARE_FLAGS(TAspType, TAspTypeFlag)
Q_FLAG_NS(TAspType)

} // namespace TwTypes
