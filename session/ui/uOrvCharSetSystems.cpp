#include "uOrvCharSetSystems.h"

namespace {

struct TCharSetWritingSystem {
    int CharSet;
    QFontDatabase::WritingSystem System;
};
constexpr TCharSetWritingSystem kCharSetSystems[] = {
    {0, QFontDatabase::Latin},
    {2, QFontDatabase::Symbol},
    {128, QFontDatabase::Japanese},
    {129, QFontDatabase::Korean},
    {134, QFontDatabase::SimplifiedChinese},
    {136, QFontDatabase::TraditionalChinese},
    {161, QFontDatabase::Greek},
    {162, QFontDatabase::Latin},
    {163, QFontDatabase::Vietnamese},
    {177, QFontDatabase::Hebrew},
    {178, QFontDatabase::Arabic},
    {186, QFontDatabase::Latin},
    {204, QFontDatabase::Cyrillic},
    {222, QFontDatabase::Thai},
    {238, QFontDatabase::Latin},
};

} // namespace

bool OrvFaceHasCharSet(const QList<QFontDatabase::WritingSystem>& Systems, int CharSet)
{
    for (const TCharSetWritingSystem& entry : kCharSetSystems)
        if (entry.CharSet == CharSet)
            return Systems.contains(entry.System);
    return false;
}
