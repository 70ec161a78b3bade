#pragma once
// Collection item classes with one property of every kind, shared by ValueStreamTest and
// the value-stream fuzz target. They mirror the classes of
// tests/fixtures/valuestream/gen.pas, which wrote the fixture files.

#include "uOrvValueStream.h"

#include <cstdint>
#include <string>

namespace ValueStreamItems {

enum TKind { kNone, kText, kAction };

class TSubItem : public TCollectionItem {
public:
    int Code = 0;
    const TPropertyList& Properties() const override
    {
        static const TPropertyList list = TPublished<TSubItem>().Integer("Code", &TSubItem::Code).Default(0);
        return list;
    }
};

class TKeyItem : public TCollectionItem {
public:
    int Code = 0;
    char Key = 0;
    bool Shift = false;
    TKind Kind = kNone;
    std::string Text;
    double Scale = 0;
    int64_t Big = 0;
    TCollectionOf<TSubItem> Subs;

    const TPropertyList& Properties() const override
    {
        using K = TKeyItem;
        static const TPropertyList list = TPublished<K>()
                                              .Integer("Code", &K::Code)
                                              .Default(0)
                                              .Char("Key", &K::Key)
                                              .Default('\0')
                                              .Boolean("Shift", &K::Shift)
                                              .Default(false)
                                              .Enumeration("Kind", {"kNone", "kText", "kAction"}, &K::Kind)
                                              .Default(kNone)
                                              .String("Text", &K::Text)
                                              .Float("Scale", &K::Scale)
                                              .Int64("Big", &K::Big)
                                              .Default(0)
                                              .Collection("Subs", &K::Subs);
        return list;
    }
};

} // namespace ValueStreamItems
