#pragma once
// The components the Designer plugin offers: one line each, with the widget box group,
// the holder widget that carries the component in a form, and its task actions.

#include <QString>

#include <functional>
#include <vector>

class QWidget;
class TOrvHolder;

// A task action: runs an editor on the holder's component and tells whether the form changed.
struct TOrvTaskAction {
    QString Text;
    std::function<bool(TOrvHolder& Holder)> Run;
};

struct TOrvPaletteEntry {
    const char* Name;       // the component ("TOrv3270E")
    const char* ClassName;  // its holder, as forms name it
    const char* Group;      // the widget box group
    std::function<TOrvHolder*(QWidget* Parent)> Create;
    // The first is the component editor (a double click runs it) when HasEditor is set.
    std::vector<TOrvTaskAction> Actions;
    bool HasEditor = false;
};

extern const char* const OrvPaletteGroup;
extern const char* const OrvSamplesGroup;

const std::vector<TOrvPaletteEntry>& OrvPalette();
// The entry of a holder class, or null.
const TOrvPaletteEntry* OrvPaletteEntryOf(const QString& ClassName);
