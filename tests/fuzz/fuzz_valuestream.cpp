// Feeds arbitrary bytes to the value-stream reader: the field-list stream, collections
// with property entries, the template-field record and a walk over tagged values. What
// loads must save and load again to the same bytes.

#include "uOrvFields.h"
#include "uOrvValueStream.h"
#include "tests/support/ValueStreamItems.h"

#include <cstdlib>
#include <string>

namespace {

using namespace ValueStreamItems;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string SavedList(const THostFields& list)
{
    TMemoryStream s;
    list.SaveToStream(s, false);
    return s.Bytes();
}

void FieldList(const std::string& data)
{
    TMemoryStream s(data);
    TORVFields list;
    try {
        list.LoadFromStream(s, FieldClassOf<THostBasicField>);
    } catch (const EReadError&) {
        return;
    }
    Check(s.Position() == 0);
    for (int i = 0; i < list.Count(); ++i) {
        TOrvField* f = list.Items(i);
        Check(static_cast<int>(f->Data().size()) <= std::max(f->Len(), 0));
        f->SetPos(f->GetPos());
        (void)list.Items(f->GetName());
    }
    THostFieldGrid grid;
    for (int i = 0; i < list.Count(); ++i)
        grid.Put(list.Items(i)->Row(), list.Items(i)->Col(), list.Items(i));
    (void)list.IsValidTemplate(grid);

    // Reload what was saved: the same bytes again.
    TORVFields copy;
    copy.Assign(&list);
    const std::string first = SavedList(list);
    TMemoryStream again(first);
    TORVFields reloaded;
    reloaded.LoadFromStream(again, FieldClassOf<TOrvField>);
    Check(SavedList(reloaded) == first);
}

std::string SavedCollection(const TCollection& c)
{
    TMemoryStream s;
    {
        TWriter w(s, 64);
        w.WriteCollection(c);
    }
    return s.Bytes();
}

void Collection(const std::string& data)
{
    TMemoryStream s(data);
    TCollectionOf<TKeyItem> c;
    try {
        TReader r(s, 256);
        r.CheckValue(vaCollection);
        r.ReadCollection(c);
    } catch (const EReadError&) {
        return;
    }
    const std::string first = SavedCollection(c);
    TMemoryStream again(first);
    TCollectionOf<TKeyItem> back;
    {
        TReader r(again, 4096);
        r.CheckValue(vaCollection);
        r.ReadCollection(back);
    }
    Check(SavedCollection(back) == first);
}

void TemplateRecord(const std::string& data)
{
    TMemoryStream s(data);
    THostBasicField f; // no screen size, as a field read from a file
    try {
        TReader r(s, 16);
        f.Leer(r);
    } catch (const EReadError&) {
    }
}

void Walk(const std::string& data)
{
    TMemoryStream s(data);
    TReader r(s, 7);
    try {
        for (;;) {
            const int64_t before = r.GetPosition();
            switch (r.NextValue() % 5) {
            case 0:
                r.SkipValue();
                break;
            case 1:
                (void)r.ReadInt64();
                break;
            case 2:
                (void)r.ReadFloat();
                break;
            case 3:
                (void)r.ReadString();
                break;
            default:
                r.ReadListBegin();
            }
            Check(r.GetPosition() > before);
        }
    } catch (const EReadError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string data(reinterpret_cast<const char*>(Data), Size);
    FieldList(data);
    Collection(data);
    TemplateRecord(data);
    Walk(data);
    return 0;
}
