/*
 * Holds the editing state for one TOrvHotSpots component: a pointer to it, the sorted profile
 * names from its profile store and the name of the profile being edited. Begin must come first;
 * operations then check for a missing component, and where a prompt is shown they check again
 * afterwards. Edits to the items and defaults run inside Undoable, which restores the component
 * and both profile fields if a step throws. WriteCurrent stores the items under the current
 * profile only when the store is usable, and profile calls reach the store by the component's
 * SubKey.
 */
#include "uOrvHotSpotsDlgModel.h"

#include "platform/ByteString.h"
#include "platform/Exception.h"
#include "session/ui/uOrvPrompter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

void SortNames(std::vector<std::string>& Names)
{
    // Orders by CompareText, not byte order, so the profile combo lists names in that order.
    std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
}

bool Contains(const std::vector<std::string>& Names, const std::string& Name)
{
    return std::any_of(Names.begin(), Names.end(), [&](const std::string& N) { return SameText(N, Name); });
}

} // namespace

bool TOrvHotSpotsDlgModel::UsesProfiles() const
{
    // All three are needed: a component, a profile store, and a store not in its design state;
    // otherwise profile calls are skipped and the dialog hides the profile group.
    return FHotSpots && FHotSpots->OrvProfiles() && !FHotSpots->OrvProfiles()->IsDesigning();
}

void TOrvHotSpotsDlgModel::Begin(TOrvHotSpots& HotSpots)
{
    FHotSpots = &HotSpots;
    // The component's own name is the starting profile; ListProfiles may replace it with the
    // store's current one or the first sorted name.
    FCurrent = HotSpots.HotSpotName();
    ListProfiles();
}

void TOrvHotSpotsDlgModel::ListProfiles()
{
    FProfiles.clear();
    if (!UsesProfiles())
        return;
    TOrvProfiles& store = *FHotSpots->OrvProfiles();
    store.Enum(FHotSpots->SubKey(), FProfiles);
    SortNames(FProfiles);
    if (FProfiles.empty())
        return;
    std::string current = store.GetCurrent(FHotSpots->SubKey());
    // An exact match is needed here: if the store reports X while the list holds A and B, A is
    // loaded instead.
    if (std::find(FProfiles.begin(), FProfiles.end(), current) == FProfiles.end())
        current = FProfiles.front();
    SelectProfile(current);
}

std::vector<std::string> TOrvHotSpotsDlgModel::Descriptions() const
{
    std::vector<std::string> list;
    if (FHotSpots)
        for (int i = 0; i < FHotSpots->Items().Count(); ++i)
            list.push_back(FHotSpots->Items().GetItem(i)->Description);
    return list;
}

THotSpotValues TOrvHotSpotsDlgModel::Values(int Index) const
{
    THotSpotValues values;
    if (!FHotSpots)
        return values;
    // Any index outside the list, -1 included, yields the component defaults instead of a hotspot.
    if (Index >= 0 && Index < FHotSpots->Items().Count()) {
        const TOrvHotSpot& item = *FHotSpots->Items().GetItem(Index);
        values = { item.Description, item.Pattern, item.ActionFieldData, item.StartRow, item.StartCol,
                   item.EndRow, item.EndCol, item.ViewAs, item.Color, item.Background };
    } else {
        // Only position and display format are filled; text fields and colors keep the values of a
        // fresh THotSpotValues.
        values.StartRow = FHotSpots->StartRow();
        values.StartCol = FHotSpots->StartCol();
        values.EndRow = FHotSpots->EndRow();
        values.EndCol = FHotSpots->EndCol();
        values.ViewAs = FHotSpots->ViewAs();
    }
    return values;
}

void TOrvHotSpotsDlgModel::CheckDescription(const std::string& Description, int Except) const
{
    // Callers pass trimmed text, so a description of only spaces is refused here too.
    if (Description.empty())
        throw Exception("The description can not be empty");
    const std::vector<std::string> list = Descriptions();
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        if (i != Except && SameText(list[i], Description))
            throw Exception("The description already exists");
}

void TOrvHotSpotsDlgModel::CopyValues(const THotSpotValues& Values, TOrvHotSpot& Item)
{
    Item.Description = Trim(Values.Description);
    Item.Pattern = Values.Pattern;
    Item.ActionFieldData = Values.ActionData;
    Item.StartRow = Values.StartRow;
    Item.StartCol = Values.StartCol;
    Item.EndRow = Values.EndRow;
    Item.EndCol = Values.EndCol;
    Item.ViewAs = Values.ViewAs;
    Item.Color = Values.Color;
    Item.Background = Values.Background;
}

void TOrvHotSpotsDlgModel::WriteCurrent()
{
    if (UsesProfiles())
        FHotSpots->WriteProfile(FCurrent);
}

void TOrvHotSpotsDlgModel::Undoable(const std::function<void()>& Step)
{
    if (!FHotSpots)
        return;
    TOrvHotSpots& h = *FHotSpots;
    // Snapshot of what a step may change: the items copied by Assign, the default position and
    // format, and the model's profile list and current name.
    TOrvHotSpotItems items;
    items.Assign(h.Items());
    const int startRow = h.StartRow(), startCol = h.StartCol(), endRow = h.EndRow(), endCol = h.EndCol();
    const TOrvHotSpotViewAs viewAs = h.ViewAs();
    const std::vector<std::string> profiles = FProfiles;
    const std::string current = FCurrent;
    try {
        Step();
    } catch (...) {
        h.Items().Assign(items);
        h.SetStartRow(startRow);
        h.SetStartCol(startCol);
        h.SetEndRow(endRow);
        h.SetEndCol(endCol);
        h.SetViewAs(viewAs);
        FProfiles = profiles;
        FCurrent = current;
        throw;
    }
}

int TOrvHotSpotsDlgModel::AddHotSpot(const THotSpotValues& Values)
{
    if (!FHotSpots)
        return -1;
    // Validation runs before Undoable, so a refused description leaves the component untouched.
    CheckDescription(Trim(Values.Description), -1);
    Undoable([&] {
        CopyValues(Values, *FHotSpots->Items().Add());
        WriteCurrent();
    });
    return FHotSpots->Items().Count() - 1;
}

int TOrvHotSpotsDlgModel::ModifyHotSpot(int Index, const THotSpotValues& Values)
{
    if (!FHotSpots || Index < 0 || Index >= FHotSpots->Items().Count())
        return -1;
    // Passing Index as the exception keeps an unchanged description from counting as a duplicate
    // of itself.
    CheckDescription(Trim(Values.Description), Index);
    Undoable([&] {
        CopyValues(Values, *FHotSpots->Items().GetItem(Index));
        WriteCurrent();
    });
    return Index;
}

bool TOrvHotSpotsDlgModel::DeleteHotSpot(QWidget* Parent, int Index)
{
    if (!FHotSpots || Index < 0 || Index >= FHotSpots->Items().Count())
        return false;
    // The component may go while a box is open.
    if (OrvPrompter().MessageBox(Parent, "Are you sure?", "Confirm", TOrvPrompter::pbYesNo, TOrvPrompter::piQuestion)
            != TOrvPrompter::paYes
        || !FHotSpots)
        return false;
    Undoable([&] {
        FHotSpots->Items().Delete(Index);
        WriteCurrent();
    });
    return true;
}

bool TOrvHotSpotsDlgModel::SetAsDefault(QWidget* Parent, const THotSpotValues& Values)
{
    if (OrvPrompter().MessageBox(Parent, "All HotSpots of the selected profile will be changed\r\rContinue?", "Confirm",
                                 TOrvPrompter::pbYesNo, TOrvPrompter::piQuestion)
            != TOrvPrompter::paYes
        || !FHotSpots)
        return false;
    Undoable([&] {
        // The component's defaults and each existing item get the same position and format;
        // descriptions, patterns and colors stay.
        FHotSpots->SetStartRow(Values.StartRow);
        FHotSpots->SetStartCol(Values.StartCol);
        FHotSpots->SetEndRow(Values.EndRow);
        FHotSpots->SetEndCol(Values.EndCol);
        FHotSpots->SetViewAs(Values.ViewAs);
        for (int i = 0; i < FHotSpots->Items().Count(); ++i) {
            TOrvHotSpot& item = *FHotSpots->Items().GetItem(i);
            item.StartRow = Values.StartRow;
            item.StartCol = Values.StartCol;
            item.EndRow = Values.EndRow;
            item.EndCol = Values.EndCol;
            item.ViewAs = Values.ViewAs;
        }
        // With no current profile nothing is stored; WriteCurrent also needs a usable store.
        if (!FCurrent.empty())
            WriteCurrent();
    });
    return true;
}

void TOrvHotSpotsDlgModel::SelectProfile(const std::string& Name)
{
    // Undoable returns at once without a component, so Step can dereference FHotSpots.
    Undoable([&] {
        FHotSpots->Items().Clear();
        // An empty name leaves the component with no items and FCurrent unchanged.
        if (Name.empty())
            return;
        FCurrent = Name;
        FHotSpots->ReadProfile(Name);
    });
}

bool TOrvHotSpotsDlgModel::AddProfile(QWidget* Parent)
{
    if (!UsesProfiles())
        return false;
    std::string name;
    // UsesProfiles is asked again because the component can go while the input box is open.
    if (!OrvPrompter().InputQuery(Parent, "New Hot Spot Profile", "Enter profile name:", name) || !UsesProfiles())
        return false;
    name = Trim(name);
    if (name.empty())
        return false;
    // Adding a stored name would write an empty set over that profile.
    if (Contains(FProfiles, name)) {
        OrvPrompter().MessageBox(Parent, "Profile name already exists!", "Adding profile", TOrvPrompter::pbOk,
                                 TOrvPrompter::piWarning);
        return false;
    }
    Undoable([&] {
        FProfiles.push_back(name);
        SortNames(FProfiles);
        // A new profile starts with no hotspots and is written at once, so the store holds it even
        // before ApplyChanges.
        FHotSpots->Items().Clear();
        FCurrent = name;
        WriteCurrent();
    });
    return true;
}

bool TOrvHotSpotsDlgModel::RenameProfile(QWidget* Parent)
{
    // Only a profile that is both current and listed can be renamed.
    if (!UsesProfiles() || FCurrent.empty() || !Contains(FProfiles, FCurrent))
        return false;
    const std::string old = FCurrent;
    std::string name = old;
    if (!OrvPrompter().InputQuery(Parent, "Renaming a Screen Profile", "Enter the new profile name:", name)
        || name.empty() || name == old || !UsesProfiles())
        return false;
    // A case-only change passes: Main to MAIN finds Main through SameText, but SameText(name, old)
    // lets it through.
    if (Contains(FProfiles, name) && !SameText(name, old)) {
        OrvPrompter().MessageBox(Parent, "Profile name already exists!", "Renaming profile", TOrvPrompter::pbOk,
                                 TOrvPrompter::piWarning);
        return false;
    }
    TOrvProfiles& store = *FHotSpots->OrvProfiles();
    store.Rename(FHotSpots->SubKey(), old, name);
    // The store holds the new name from here on, whatever follows.
    FCurrent = name;
    std::replace(FProfiles.begin(), FProfiles.end(), old, name);
    SortNames(FProfiles);
    store.SetCurrent(FHotSpots->SubKey(), name);
    return true;
}

bool TOrvHotSpotsDlgModel::DeleteProfile(QWidget* Parent)
{
    if (!UsesProfiles() || FCurrent.empty() || !Contains(FProfiles, FCurrent))
        return false;
    if (OrvPrompter().MessageBox(Parent, "Continue?", "Deleting profile \"" + FCurrent + "\"", TOrvPrompter::pbYesNo,
                                 TOrvPrompter::piQuestion)
            != TOrvPrompter::paYes
        || !UsesProfiles())
        return false;
    // The profile is removed from the store at once, outside Undoable.
    FHotSpots->OrvProfiles()->Delete(FHotSpots->SubKey(), FCurrent);
    FHotSpots->Items().Clear();
    FCurrent.clear();
    // Loads the store's current or first remaining profile; with none left, FCurrent stays empty
    // and the component has no items.
    ListProfiles();
    return true;
}

void TOrvHotSpotsDlgModel::ApplyChanges()
{
    if (!UsesProfiles() || FCurrent.empty())
        return;
    WriteCurrent();
    FHotSpots->OrvProfiles()->SetCurrent(FHotSpots->SubKey(), FCurrent);
    FHotSpots->SetHotSpotName(FCurrent);
}

std::string& TOrvHotSpotsDlgModel::Folder()
{
    if (FFolder.empty())
        FFolder = QCoreApplication::applicationDirPath().toUtf8().toStdString(); // a file name: UTF-8
    return FFolder;
}

bool TOrvHotSpotsDlgModel::Export(QWidget* Parent)
{
    if (!FHotSpots)
        return false;
    if (FHotSpots->Items().Count() == 0) {
        OrvPrompter().ShowError(Parent, "One hot spot must be selected.");
        return false;
    }
    // The folder with a trailing slash is the starting path for the save box, which replaces file
    // with the chosen one.
    std::string file = Folder() + "/";
    if (!OrvPrompter().SaveFile(Parent, FileFilter, "tnh", file) || !FHotSpots)
        return false;
    // The file receives the hotspots the component holds now.
    FHotSpots->SaveToFile(file);
    return true;
}

bool TOrvHotSpotsDlgModel::Import(QWidget* Parent)
{
    std::string file;
    if (!OrvPrompter().OpenFile(Parent, FileFilter, Folder(), file) || !FHotSpots)
        return false;
    // For a chosen /x/web.v2.tnh, fileName is web.v2.tnh and completeBaseName is web.v2.
    const QFileInfo info(BytesToFileName(file));
    // The profile is named after the file: a name the store cannot hold imports nothing.
    if (!OrvPrompter().AcceptsImportedName(Parent, info.fileName()) || !FHotSpots)
        return false;
    // A failure puts the component back as it was; only the file's own profile may stay
    // stored. An unreadable file, or one that cannot be stored, says so; the store's error
    // of a later step goes to the caller.
    bool imported = false;
    try {
        Undoable([&] {
            if (!info.isFile())
                throw Exception("missing");
            FHotSpots->LoadFromFile(file);
            // The loaded hotspots are stored at once as a profile named after the file, web.v2 in
            // the example; imported is set only after this, so earlier failures show the box and
            // later ones go to the caller.
            FHotSpots->WriteProfile(QStringToBytes(info.completeBaseName()));
            imported = true;
            if (!UsesProfiles())
                return;
            bool created = false;
            // Without a listed current profile a new one is named after the file, such as Imported
            // from "web.v2.tnh", and the names are read again from the store below.
            if (FCurrent.empty() || !Contains(FProfiles, FCurrent)) {
                FCurrent = "Imported from \"" + QStringToBytes(info.fileName()) + "\"";
                created = true;
            }
            // The loaded items are written under the current profile, replacing what it held.
            WriteCurrent();
            if (created) {
                FProfiles.clear();
                FHotSpots->OrvProfiles()->Enum(FHotSpots->SubKey(), FProfiles);
                SortNames(FProfiles);
            }
        });
    } catch (...) {
        if (imported)
            throw;
        OrvPrompter().ShowError(Parent, "Error importing macro file.");
        return false;
    }
    if (UsesProfiles())
        SelectProfile(FCurrent);
    return true;
}

TPatternTest TOrvHotSpotsDlgModel::TestPattern(const std::string& Pattern, const std::string& Test,
                                               const std::string& Action)
{
    const QRegularExpression expression = HotSpotRegExp(Pattern);
    if (!expression.isValid())
        return { false, QStringToBytes(expression.errorString()) + " (offset "
                            + std::to_string(expression.patternErrorOffset()) + ")" };
    const QRegularExpressionMatch match = expression.match(BytesToQString(Test));
    // A pattern that does not match reports Matched false with the text "No errors"; the dialog
    // colors it as a miss.
    if (!match.hasMatch())
        return { false, "No errors" };
    // match gives the first occurrence in the test text; HotSpotAction forms the result from the
    // action data and that match.
    return { true, "No Errors. The result is " + HotSpotAction(Action, match) };
}
