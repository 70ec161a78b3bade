#include "uOrvPalette.h"

#include "uOrv3287.h"
#include "uOrv3812.h"
#include "uOrvAidHook.h"
#include "uOrvComApi.h"
#include "uOrvEditors.h"
#include "uOrvEmulator.h"
#include "uOrvHolder.h"
#include "uOrvTelnet.h"

#include <QInputDialog>

const char* const OrvPaletteGroup = "ORVANE";
const char* const OrvSamplesGroup = "Samples";

namespace {

template <class H>
TOrvHolder* Make(QWidget* Parent)
{
    return new H(Parent);
}

TOrvTelnet& SessionOf(TOrvHolder& Holder)
{
    return *static_cast<TOrvSessionHolder&>(Holder).Session();
}

TOrvTaskAction Connection()
{
    return {QStringLiteral("Connection..."), [](TOrvHolder& h) { return EditTelnet(SessionOf(h)); }};
}

TOrvTaskAction CodePage()
{
    return {QStringLiteral("Code Page..."), [](TOrvHolder& h) {
                TOrvTelnet& session = SessionOf(h);
                const QStringList pages = CodePagePropertyValues();
                bool ok = false;
                const QString choice = QInputDialog::getItem(nullptr, QStringLiteral("CodePage"), QStringLiteral("Code page:"),
                                                             pages, std::max(0, static_cast<int>(pages.indexOf(CodePagePropertyText(session)))),
                                                             false, &ok);
                return ok && SetCodePagePropertyValue(session, choice);
            }};
}

TOrvTaskAction PrinterSettings()
{
    return {PrinterPropertyText().prepend(QStringLiteral("Printer ")), [](TOrvHolder& h) {
                auto* printer = dynamic_cast<TOrvPrinterSession*>(h.Held());
                return printer && printer->Printer() && EditPrinter(*printer->Printer(), h.Held());
            }};
}

TOrvTaskAction KeyboardMap(const char* Text, TKbdKind Kind)
{
    return {QString::fromLatin1(Text), [Kind](TOrvHolder& h) {
                TOrvAidHook& hook = *static_cast<TOrvAidHookHolder&>(h).AidHook();
                return EditKeyboardMap(Kind == kbd3270 ? static_cast<TOrvCustomKeyboardMap&>(hook.Map3270())
                                                       : static_cast<TOrvCustomKeyboardMap&>(hook.Map5250()));
            }};
}

TOrvTaskAction About()
{
    return {AboutPropertyText(), [](TOrvHolder&) {
                EditAbout();
                return false;
            }};
}

TOrvTaskAction HotSpotEditor()
{
    return {QStringLiteral("Hotspots..."),
            [](TOrvHolder& h) { return EditHotSpots(*static_cast<TOrvHotSpotsHolder&>(h).HotSpots()); }};
}

TOrvTaskAction ScreenEditor()
{
    return {QStringLiteral("Screen Settings..."),
            [](TOrvHolder& h) { return EditScreen(*static_cast<TOrvEmulatorHolder&>(h).Emulator()); }};
}

TOrvTaskAction IndFileEditor()
{
    return {QStringLiteral("Transfer Settings..."),
            [](TOrvHolder& h) { return EditIndFile(*static_cast<TOrvIndFileHolder&>(h).IndFile()); }};
}

TOrvTaskAction MacroEditor()
{
    return {QStringLiteral("Macros..."), [](TOrvHolder& h) { return EditMacro(*static_cast<TOrvMacroHolder&>(h).Macro()); }};
}

std::vector<TOrvPaletteEntry> BuildPalette()
{
    const char* orv = OrvPaletteGroup;
    // In the order of the package's registration.
    return {
        {"TOrvProfiles", "TOrvProfilesHolder", orv, Make<TOrvProfilesHolder>, {About()}},
        {"TOrv3270E", "TOrv3270EHolder", orv, Make<TOrv3270EHolder>, {Connection(), CodePage(), About()}, true},
        {"TOrv5250", "TOrv5250Holder", orv, Make<TOrv5250Holder>, {Connection(), CodePage(), About()}, true},
        {"TOrvHotSpots", "TOrvHotSpotsHolder", orv, Make<TOrvHotSpotsHolder>, {HotSpotEditor(), About()}, true},
        {"TOrvAidHook", "TOrvAidHookHolder", orv, Make<TOrvAidHookHolder>,
         {KeyboardMap("Keyboard Map 3270...", kbd3270), KeyboardMap("Keyboard Map 5250...", kbd5250), About()}},
        {"TOrvEmulator", "TOrvEmulatorHolder", orv, Make<TOrvEmulatorHolder>, {ScreenEditor(), About()}, true},
        {"TOrvTrace", "TOrvTraceHolder", orv, Make<TOrvTraceHolder>, {About()}},
        {"TOrvSync", "TOrvSyncHolder", orv, Make<TOrvSyncHolder>, {About()}},
        {"TOrvMacro", "TOrvMacroHolder", orv, Make<TOrvMacroHolder>, {MacroEditor(), About()}, true},
        {"TOrvStatusBar", "TOrvStatusBarHolder", orv, Make<TOrvStatusBarHolder>, {About()}},
        {"TOrvIndFile", "TOrvIndFileHolder", orv, Make<TOrvIndFileHolder>, {IndFileEditor(), About()}, true},
        {"TOrv3812", "TOrv3812Holder", orv, Make<TOrv3812Holder>, {Connection(), CodePage(), PrinterSettings(), About()}, true},
        {"TOrv3287", "TOrv3287Holder", orv, Make<TOrv3287Holder>, {Connection(), CodePage(), PrinterSettings(), About()}, true},
        {"TAdvHttp", "TAdvHttpHolder", OrvSamplesGroup, Make<TAdvHttpHolder>, {About()}},
    };
}

} // namespace

const std::vector<TOrvPaletteEntry>& OrvPalette()
{
    static const std::vector<TOrvPaletteEntry> palette = BuildPalette();
    return palette;
}

const TOrvPaletteEntry* OrvPaletteEntryOf(const QString& ClassName)
{
    for (const TOrvPaletteEntry& e : OrvPalette())
        if (ClassName == QLatin1String(e.ClassName))
            return &e;
    return nullptr;
}
