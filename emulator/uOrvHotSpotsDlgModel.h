#pragma once
// The hotspot editor without its widgets: the hotspots of one component, the named
// hotspot profiles of its store and what the editor's buttons do with them. The hot spot
// list always shows the component's descriptions, in order. Tests drive this class alone.

#include "uOrvHotSpots.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

// What the editor's pages show of one hotspot.
struct THotSpotValues {
    std::string Description;
    std::string Pattern;
    std::string ActionData;
    int StartRow = 0;
    int StartCol = 0;
    int EndRow = 0;
    int EndCol = 0;
    TOrvHotSpotViewAs ViewAs = hsNone;
    TColor Color = 0;
    TColor Background = 0;

    bool operator==(const THotSpotValues&) const = default;
};

// The outcome of testing a pattern: the label's text and whether it matched.
struct TPatternTest {
    bool Matched = false;
    std::string Text;
};

class TOrvHotSpotsDlgModel {
public:
    static constexpr const char* FileFilter = "HotSpots file (*.tnh)";

    // Takes the component and, with a usable store, lists its profiles and loads one.
    void Begin(TOrvHotSpots& HotSpots);
    // The component went: every step from now on (one waiting in a box included) leaves it
    // alone and changes nothing.
    void Forget() { FHotSpots = nullptr; }

    bool UsesProfiles() const;
    const std::vector<std::string>& Profiles() const { return FProfiles; }
    const std::string& Current() const { return FCurrent; }
    std::vector<std::string> Descriptions() const;

    // A hotspot's values, or the component's defaults for an index outside the list.
    THotSpotValues Values(int Index) const;

    // Every step that writes the store raises the store's error. A step with one write
    // then leaves the component, the profiles and the current profile as they were; a
    // step that fails after a write it made (Rename, Delete, Import) holds what the store
    // holds at that point.

    // Raise Exception "The description can not be empty" / "The description already
    // exists" and change nothing. Return the hotspot's index.
    int AddHotSpot(const THotSpotValues& Values);
    int ModifyHotSpot(int Index, const THotSpotValues& Values);
    bool DeleteHotSpot(QWidget* Parent, int Index);
    bool SetAsDefault(QWidget* Parent, const THotSpotValues& Values);

    // A profile that cannot be read raises and changes nothing.
    void SelectProfile(const std::string& Name);
    bool AddProfile(QWidget* Parent);
    bool RenameProfile(QWidget* Parent);
    bool DeleteProfile(QWidget* Parent);

    // With a usable store: the hotspots to the current profile, recorded as the store's
    // current one, and the component's HotSpotName set to it.
    void ApplyChanges();

    bool Export(QWidget* Parent);
    bool Import(QWidget* Parent);

    // Searches Test once for Pattern (compiled as the component compiles it).
    static TPatternTest TestPattern(const std::string& Pattern, const std::string& Test, const std::string& Action);

private:
    void ListProfiles();
    void WriteCurrent();
    // Runs Step; when it raises, the component, the profiles and the current profile are
    // put back as they were before it.
    void Undoable(const std::function<void()>& Step);
    void CheckDescription(const std::string& Description, int Except) const;
    static void CopyValues(const THotSpotValues& Values, TOrvHotSpot& Item);
    std::string& Folder();

    TOrvHotSpots* FHotSpots = nullptr;
    std::vector<std::string> FProfiles;
    std::string FCurrent;
    std::string FFolder;
};
