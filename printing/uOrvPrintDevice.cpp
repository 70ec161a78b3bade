#include "uOrvPrintDevice.h"

#include <mutex>

namespace {

// No printer installed: nothing to select, nothing can be printed.
class TNoPrintDevice : public TOrvPrintDevice {
public:
    std::vector<std::string> Printers() override { return {}; }
    std::string DefaultPrinter() override { return {}; }
    void SelectPrinter(const std::string&) override {}
    std::string PrinterName() override { return {}; }
    bool Valid() override { return false; }
    TPrinterOrientation Orientation() override { return FOrientation; }
    void SetOrientation(TPrinterOrientation Value) override { FOrientation = Value; }
    int PaperSize() override { return 0; }
    void SetPaperSize(int) override {}
    int Copies() override { return 1; }
    void SetCopies(int) override {}
    void SetFont(const TOrvPrintFont&) override {}
    int PageWidth() override { return 0; }
    int PageHeight() override { return 0; }
    int DpiX() override { return 0; }
    int DpiY() override { return 0; }
    int TextWidth(const QString&) override { return 0; }
    int TextHeight() override { return 0; }
    int AverageCharWidth() override { return 0; }
    bool BeginDoc(const std::string&) override { return false; }
    void NewPage() override {}
    void EndDoc() override {}
    bool Printing() override { return false; }
    void TextOut(int, int, const QString&) override {}

private:
    TPrinterOrientation FOrientation = poLandscape;
};

std::mutex gFactoryLock;

TOrvPrintDeviceFactory& Factory()
{
    static TOrvPrintDeviceFactory factory;
    return factory;
}

} // namespace

void SetPrintDeviceFactory(TOrvPrintDeviceFactory Factory_)
{
    std::lock_guard lock(gFactoryLock);
    Factory() = std::move(Factory_);
}

std::unique_ptr<TOrvPrintDevice> NewPrintDevice()
{
    TOrvPrintDeviceFactory factory;
    {
        std::lock_guard lock(gFactoryLock);
        factory = Factory();
    }
    std::unique_ptr<TOrvPrintDevice> device = factory ? factory() : nullptr;
    return device ? std::move(device) : std::make_unique<TNoPrintDevice>();
}
