#include "uOrvEditors.h"

#include "ByteString.h"
#include "uOrvAbout.h"
#include "uOrvComApi.h"
#include "uOrvConnDlgModel.h"
#include "uOrvHotSpots.h"
#include "uOrvIndFileDlg.h"
#include "uOrvKeyboardMap.h"
#include "uOrvMacro.h"
#include "uOrvPrintEd.h"
#include "uOrvTelnet.h"
#include "uOrvTelnetEd.h"
#include "uScrSettings.h"

#include <algorithm>

const char* const PackageProductTitle = "orvkit host session components";

bool EditTelnet(TOrvTelnet& Session)
{
    // Modal without a parent window; it closes as cancelled when the session goes.
    ShowConnEditor(&Session, ConnDlgSessionOf(&Session), nullptr);
    return true;
}

bool EditHotSpots(TOrvHotSpots& HotSpots)
{
    HotSpots.ShowEditor(nullptr);
    return true;
}

bool EditScreen(orvscreen::TOrvScreen& Screen)
{
    TScrSettings dialog(Screen);
    dialog.ShowDialog();
    return true;
}

bool EditMacro(TOrvMacro& Macro)
{
    Macro.ShowEditor();
    return false;
}

bool EditIndFile(TOrvIndFile& IndFile)
{
    // The dialog writes the settings into the component's properties, which the form keeps.
    TOrvIndFileSettings dialog(&IndFile, fiNone);
    return dialog.Execute();
}

QString KeyboardMapPropertyText(const TOrvCustomKeyboardMap& Map)
{
    const char* type = "TOrvCustomKeyboardMap";
    if (dynamic_cast<const TOrv3270KeyboardMap*>(&Map))
        type = "TOrv3270KeyboardMap";
    else if (dynamic_cast<const TOrv5250KeyboardMap*>(&Map))
        type = "TOrv5250KeyboardMap";
    return QStringLiteral("(%1)").arg(QLatin1String(type));
}

bool EditKeyboardMap(TOrvCustomKeyboardMap& Map)
{
    // At design time the map has no profile store, so it travels in the form only.
    Map.ShowEditor();
    return true;
}

QString AboutPropertyText()
{
    return QStringLiteral("About...");
}

int EditAbout()
{
    ProductName = QString::fromLatin1(PackageProductTitle);
    TfrmAbout box;
    return box.ShowAbout();
}

QString CodePagePropertyText(const TOrvComApi& Session)
{
    return BytesToQString(Session.CodePage());
}

QStringList CodePagePropertyValues()
{
    QStringList names;
    for (const std::string& line : TOrvConnDlgModel::CodePageLines())
        names << BytesToQString(line);
    names.removeDuplicates();
    std::sort(names.begin(), names.end(),
              [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return names;
}

bool SetCodePagePropertyValue(TOrvComApi& Session, const QString& Value)
{
    if (!CodePagePropertyValues().contains(Value))
        return false;
    Session.SetCodePage(QStringToBytes(Value));
    return true;
}

QString PrinterPropertyText()
{
    return QStringLiteral("Settings...");
}

bool EditPrinter(TOrvPrinter& Printer, TComponent* Session)
{
    ShowOrvPrinterEditor(Printer, Session);
    return true;
}
