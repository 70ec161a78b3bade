#include "uOrvPrinter.h"

#include "Stream.h"
#include "uOrvValueStream.h"

#include "FakePrinter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_SANITIZER_HOOKS 1
#endif
#endif

// The largest single allocation made while a probe is armed.
namespace {
std::atomic<bool> gProbeArmed{false};
std::atomic<size_t> gLargestAllocation{0};

void Note(size_t Size)
{
    if (!gProbeArmed.load(std::memory_order_relaxed))
        return;
    size_t seen = gLargestAllocation.load();
    while (Size > seen && !gLargestAllocation.compare_exchange_weak(seen, Size)) {
    }
}
} // namespace

#ifdef ORV_SANITIZER_HOOKS
#include <sanitizer/allocator_interface.h>
namespace {
void MallocHook(const volatile void*, size_t Size) { Note(Size); }
void FreeHook(const volatile void*) {}
const int gHooks = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
} // namespace
#else
void* operator new(std::size_t Size)
{
    Note(Size);
    if (void* p = std::malloc(Size ? Size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
#endif

namespace {

class TAllocationProbe {
public:
    TAllocationProbe()
    {
        gLargestAllocation = 0;
        gProbeArmed = true;
    }
    ~TAllocationProbe() { gProbeArmed = false; }
    size_t Largest() const { return gLargestAllocation; }
};

std::string Fixture(const std::string& Name)
{
    return LoadFileBytes(FixturePath("printer/" + Name));
}

// In the version-4 fixture: the device-mode block ends here, and the four margins are
// the last 44 bytes (11 each).
constexpr size_t kAfterBlock = 2 + 1 + 4 + 256 + 3 + 156;

// A version-4 record naming Device with Block as its device mode (the size field says
// Size), then the rest of the version-4 fixture.
std::string Record(const std::string& Device, int32_t Size, const std::string& Block)
{
    TMemoryStream s;
    {
        TWriter w(s, 512);
        w.WriteInteger(4);
        std::string name = Device;
        name.resize(256, '\0');
        w.WriteString(name);
        w.WriteInteger(Size);
        w.Write(Block.data(), static_cast<int64_t>(Block.size()));
    }
    return s.Bytes() + Fixture("v4.bin").substr(kAfterBlock);
}

// A device-mode block of Size bytes with the orientation field set.
std::string Block(size_t Size, int16_t Orientation)
{
    std::string b(Size, '\0');
    if (Size >= 46) {
        b[44] = static_cast<char>(Orientation & 0xFF);
        b[45] = static_cast<char>(Orientation >> 8);
    }
    return b;
}

// The fields the version-4 fixture holds after the device mode.
void ExpectFixtureSettings(TFakePrinter& f)
{
    EXPECT_EQ(f.P.GetPrintMode(), pmPostScript);
    EXPECT_EQ(f.P.GetFont(), (TOrvPrintFont{"Courier New", 204, 0xFF, 10}));
    EXPECT_EQ(f.S->Font, f.P.GetFont());
    EXPECT_EQ(f.P.GetLineSpacing(), 3);
    EXPECT_EQ(f.P.GetCols(), 77);
    EXPECT_EQ(f.P.GetLines(), 55);
    EXPECT_EQ(f.P.GetMaxCols(), 80);
    EXPECT_EQ(f.P.GetMaxLines(), 60);
    EXPECT_EQ(f.P.GetMarginLeft(), 1.5);
    EXPECT_EQ(f.P.GetMarginRight(), 0.25);
    EXPECT_EQ(f.P.GetMarginTop(), 2.0);
    EXPECT_EQ(f.P.GetMarginBottom(), 0.75);
}

TEST(PrinterRecord, GoldenVersion4ReadsBackAndWritesTheSameBytes)
{
    const std::string golden = Fixture("v4.bin");
    TFakePrinter f;
    ASSERT_EQ(f.S->Orientation, poPortrait);
    f.Load(golden);
    EXPECT_EQ(f.S->Selected, "Fake Matrix");
    EXPECT_EQ(f.P.GetDeviceName(), "Fake Matrix");
    EXPECT_EQ(f.P.GetOrientation(), poLandscape);
    EXPECT_EQ(f.S->Paper, 1);
    ExpectFixtureSettings(f);
    EXPECT_EQ(ToHex(f.Save()), ToHex(golden));
}

TEST(PrinterRecord, OlderVersionsLoad)
{
    struct {
        const char* File;
        TPrinterPrintMode Mode;
        TOrvPrintFont Font;
        int LineSpacing, Cols, Lines, MaxCols, MaxLines;
    } const cases[] = {
        {"v3.bin", pmPostScript, {"Courier New", 204, 0xFF, 10}, 3, 77, 55, 80, 60},
        {"v2.bin", pmText, {"Courier New", 238, 0, 9}, 4, 70, 50, 90, 80},
        // Version 1 has no maxima: they stay as the printer computes them, 950 div 10 - 1
        // and 1950 div 24 + 2 with the margins set here.
        {"v1.bin", pmText, {"Courier New", 238, 0, 9}, 4, 70, 50, 94, 83},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TFakePrinter f;
        f.P.SetMarginLeft(0.5);
        f.P.SetMarginBottom(0.5);
        f.Load(Fixture(c.File));
        EXPECT_EQ(f.S->Selected, "Fake Matrix");
        EXPECT_EQ(f.P.GetOrientation(), poLandscape);
        EXPECT_EQ(f.P.GetPrintMode(), c.Mode);
        EXPECT_EQ(f.P.GetFont(), c.Font);
        EXPECT_EQ(f.P.GetLineSpacing(), c.LineSpacing);
        EXPECT_EQ(f.P.GetCols(), c.Cols);
        EXPECT_EQ(f.P.GetLines(), c.Lines);
        EXPECT_EQ(f.P.GetMaxCols(), c.MaxCols);
        EXPECT_EQ(f.P.GetMaxLines(), c.MaxLines);
        EXPECT_EQ(f.P.GetMarginLeft(), 0.5) << "only version 4 holds margins";
        EXPECT_EQ(f.P.GetMarginBottom(), 0.5);
    }
}

TEST(PrinterRecord, AbsentPrinterKeepsTheDefaultAndLoadsTheRest)
{
    TFakePrinter f;
    f.Load(Fixture("v4-absent.bin"));
    EXPECT_EQ(f.S->Selected, "Fake Laser");
    EXPECT_EQ(f.P.GetDeviceName(), "Gone Printer");
    EXPECT_EQ(f.P.GetOrientation(), poPortrait) << "the absent printer's device mode is skipped";
    EXPECT_EQ(f.S->Paper, 9);
    ExpectFixtureSettings(f);
}

TEST(PrinterRecord, TruncatedRecordLoadsPartly)
{
    const std::string golden = Fixture("v4.bin");
    for (size_t cut = 0; cut < golden.size(); ++cut) {
        TFakePrinter f;
        EXPECT_NO_THROW(f.Load(golden.substr(0, cut))) << cut;
        EXPECT_EQ(f.P.GetMarginBottom(), 0) << cut;
    }

    TFakePrinter block;
    block.Load(golden.substr(0, kAfterBlock));
    EXPECT_EQ(block.P.GetOrientation(), poLandscape) << "read before the cut";
    EXPECT_EQ(block.P.GetPrintMode(), pmText) << "not read";

    TFakePrinter margins;
    margins.Load(golden.substr(0, golden.size() - 33));
    EXPECT_EQ(margins.P.GetLines(), 55);
    EXPECT_EQ(margins.P.GetMarginLeft(), 1.5);
    EXPECT_EQ(margins.P.GetMarginRight(), 0);
}

TEST(PrinterRecord, DeviceModeSizeIsCheckedBeforeUse)
{
    struct {
        const char* Name;
        int32_t Size;
        std::string Block;
        bool RestLoads;
        TPrinterOrientation Orientation;
    } const cases[] = {
        {"2 GB", 0x7FFFFFFF, std::string(16, '\0'), false, poPortrait},
        {"negative", -1, "", false, poPortrait},
        {"beyond the cap", TOrvPrinter::MaxDevModeSize + 1, Block(TOrvPrinter::MaxDevModeSize + 1, 1), false,
         poPortrait},
        {"more than the record holds", 400, Block(200, 2), false, poPortrait},
        {"too short for the orientation", 45, Block(45, 2), true, poPortrait},
        {"empty", 0, "", true, poPortrait},
        {"foreign, larger than ours", 300, Block(300, 2), true, poLandscape},
        {"at the cap", TOrvPrinter::MaxDevModeSize, Block(TOrvPrinter::MaxDevModeSize, 2), true, poLandscape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePrinter f;
        const std::string record = Record("Fake Matrix", c.Size, c.Block);
        size_t largest = 0;
        {
            TAllocationProbe probe;
            EXPECT_NO_THROW(f.Load(record));
            largest = probe.Largest();
        }
        EXPECT_LT(largest, size_t(2) * TOrvPrinter::MaxDevModeSize + record.size());
        EXPECT_EQ(f.P.GetOrientation(), c.Orientation);
        EXPECT_EQ(f.P.GetPrintMode(), c.RestLoads ? pmPostScript : pmText);
        EXPECT_EQ(f.P.GetMarginBottom(), c.RestLoads ? 0.75 : 0);
    }
}

TEST(PrinterRecord, ForeignAndDamagedRecordsNeverRaise)
{
    const char* const records[] = {"", "00", "02 07", "02 03 06 00", "02 04 06 03 41 42 43 04 FF FF FF FF",
                                   "02 02 02 00 06 00 02 09", "0C FF FF FF 7F"};
    for (const char* hex : records) {
        TFakePrinter f;
        EXPECT_NO_THROW(f.Load(Hex(hex))) << hex;
        EXPECT_EQ(f.S->Selected, "Fake Laser") << hex;
    }
}

} // namespace
