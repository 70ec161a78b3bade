#pragma once
// The screen settings dialog without its widgets: the working copy of a screen's look,
// the named looks of the profile store and what the dialog's buttons do with them, and
// the font, character-set and size lists. The dialog moves values between the working
// copy and its controls; tests drive this class alone.

#include <functional>
#include "uOrvScreenProps.h"
#include "uOrvProfiles.h"

#include <QPointer>

#include <string>
#include <vector>

class QWidget;
class TOrvProfiles;

class TScrSettingsModel {
public:
    static constexpr const char* DefaultLook = "Default";
    static constexpr const char* DefaultGuiLook = "Default GUI";
    static constexpr const char* FileFilter = "Screens properties (*.tns)";
    static constexpr const char* LoadError = "Error loading screen properties";

    // Both built-in looks, any case.
    static bool IsBuiltIn(const std::string& Name);

    // Copies Screen into the working copy and lists the looks of Store under SubKey (an
    // unusable store: none, or one being designed, lists nothing and HasStore is false).
    void Begin(const TScreenProps& Screen, const std::string& CurrentName, TOrvProfiles* Store,
               const std::string& SubKey);

    TScreenProps& Props() { return FProps; }
    const std::string& Current() const { return FCurrent; }
    const std::vector<std::string>& Names() const { return FNames; }
    bool HasStore() const { return FStore != nullptr; }
    bool Editable() const { return !IsBuiltIn(FCurrent); }

    // Runs before any step that reads the controls (switching, adding, exporting): the
    // dialog copies its controls into the working copy there.
    void SetOnStoreControls(std::function<void()> Value) { FOnStoreControls = std::move(Value); }

    // Makes Name the current look, saving the one left when it is stored.
    void Choose(QWidget* Parent, const std::string& Name);
    // The buttons of the profiles panel; each asks through the prompter. True when the
    // list or the current look changed.
    bool Add(QWidget* Parent);
    bool Rename(QWidget* Parent, const std::string& Selected);
    bool Delete(QWidget* Parent, const std::string& Selected);
    // *.tns files: Import keeps the working copy unchanged when the file is unreadable.
    bool Export(QWidget* Parent);
    bool Import(QWidget* Parent);
    // What "&Ok" does besides the screen: writes the current look and records it as the
    // store's current one (never a built-in look).
    void Commit();

    // Font faces of every writing system, sorted; MonoOnly keeps fixed-pitch ones.
    static std::vector<std::string> FontFaces(bool MonoOnly);
    // Character-set numbers a face covers, in the order of the character-set table.
    static std::vector<int> FaceCharSets(const std::string& Face);
    // Sizes a face offers: the sixteen fixed sizes for a smoothly scalable face, else
    // the point sizes of its bitmaps in ascending order.
    static std::vector<int> FaceSizes(const std::string& Face);

private:
    void StoreControls();
    void WriteLook(const std::string& Name);
    void SortNames();
    bool Listed(const std::string& Name) const;
    void Unlisted(const std::string& Name);
    static std::string FileFolder();

    TScreenProps FProps;
    std::string FCurrent = DefaultLook;
    std::vector<std::string> FNames;
    // The store is the application's: it may go while the dialog is open.
    QPointer<TOrvProfiles> FStore;
    std::string FSubKey;
    std::function<void()> FOnStoreControls;
};
