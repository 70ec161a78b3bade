// Feeds arbitrary bytes to the workbench window as the off-line trace mode's layout file,
// then enters that mode and leaves it (which writes the layout back). Whatever the file
// holds, the main panel must sit in the inner site, the trace panel must show and leaving
// must reach the start page. The seeds are a layout the program wrote and a damaged one.

#include "../ui/FuzzQtApp.h"
#include "uOrvdeskMain4.h"
#include "uOrvdeskTraceFrame.h"
#include "uStartTools.h"

#include <QAction>
#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

QApplication* gApp = nullptr;
TfrmOrvdesk* gForm = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    gApp = StartOffscreenApplication(argc, argv);
    char folder[] = "/tmp/fuzz_orvdesklayout.XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    gForm = new TfrmOrvdesk(nullptr, std::string(folder) + "/Orvdesk.ini");
    gForm->show();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (HexDecode(HexEncode(bytes)) != bytes)
        std::abort();
    {
        std::ofstream file(gForm->LayoutFileName("FF"), std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    gForm->StartupFrame1->actNewFromFile->trigger();
    QApplication::processEvents();
    if (WorkbenchMode != 3 || gForm->HostOf(gForm->MainPanel) != gForm->pnlInnerSide
        || !gForm->PanelVisible(gForm->EventPanel))
        std::abort();
    gForm->fScreen1->actClose->trigger();
    if (WorkbenchMode != 0)
        std::abort();
    return 0;
}
