#pragma once
// The design-time editors of the component package, as plain functions: each opens,
// for one component or property, the dialog that the component also opens at run time,
// and tells whether the form changed. The Designer plugin calls them from its task
// menus; tests and programs may call them directly.
//
// Every dialog is modal, made for one use without an owner and freed when it closes.
// The functions may raise what the dialog raises (Exception); callers that run them
// from the event loop catch it.

#include <QString>
#include <QStringList>

class TComponent;
class TOrvComApi;
class TOrvCustomKeyboardMap;
class TOrvHotSpots;
class TOrvIndFile;
class TOrvMacro;
class TOrvPrinter;
class TOrvTelnet;
namespace orvscreen { class TOrvScreen; }

// The title the "About" editor gives the about box.
extern const char* const PackageProductTitle;

// ---- component editors --------------------------------------------------------------
// The connection dialog bound to the session (any telnet session, printers included).
bool EditTelnet(TOrvTelnet& Session);
// The hotspot editor of the component.
bool EditHotSpots(TOrvHotSpots& HotSpots);
// The screen settings dialog for the screen (the emulator's too).
bool EditScreen(orvscreen::TOrvScreen& Screen);
// The macro manager; without a profile store nothing opens. The macros live in the store,
// so the form never changes.
bool EditMacro(TOrvMacro& Macro);
// The file-transfer settings for the component, with no direction filter; the form
// changed when they were taken (OK).
bool EditIndFile(TOrvIndFile& IndFile);

// ---- property editors ---------------------------------------------------------------
// A keyboard-map property: "(TOrv3270KeyboardMap)"; the keyboard editor for the map.
QString KeyboardMapPropertyText(const TOrvCustomKeyboardMap& Map);
bool EditKeyboardMap(TOrvCustomKeyboardMap& Map);

// The "About" property: "About..."; the about box with the package's product title.
QString AboutPropertyText();
int EditAbout();

// The "CodePage" property: the session's code-page name; the known code pages, sorted;
// a choice is set on the session at once (false when it is no known code page).
QString CodePagePropertyText(const TOrvComApi& Session);
QStringList CodePagePropertyValues();
bool SetCodePagePropertyValue(TOrvComApi& Session, const QString& Value);

// A printer property of a printer session: "Settings..."; the printer settings dialog,
// closed when Session (the one the printer object belongs to) goes.
QString PrinterPropertyText();
bool EditPrinter(TOrvPrinter& Printer, TComponent* Session = nullptr);
