/*
 * Holds the working copy of a screen's look and the list of named looks, and carries out the
 * profiles panel's buttons against the profile store kept under FSubKey. Begin must run first: it
 * copies the screen's values, lists the stored looks and decides whether there is a usable store.
 * Any step that reads the dialog's controls first calls the FOnStoreControls hook, so the working
 * copy holds what is on screen. Commit runs last, on OK. The static font helpers ask QFontDatabase
 * for faces, character sets and sizes.
 */
#include "uScrSettingsModel.h"

#include "platform/ByteString.h"
#include "Stream.h"
#include "uOrvCharSets.h"
#include "uOrvCharSetSystems.h"
#include "session/ui/uOrvPrompter.h"
#include "uOrvProfiles.h"

#include <QCoreApplication>
#include <QFontDatabase>

#include <algorithm>
#include <set>

bool TScrSettingsModel::IsBuiltIn(const std::string& Name)
{
    return SameText(Name, DefaultLook) || SameText(Name, DefaultGuiLook);
}

void TScrSettingsModel::Begin(const TScreenProps& Screen, const std::string& CurrentName, TOrvProfiles* Store,
                              const std::string& SubKey)
{
    FProps.Assign(Screen);
    // An empty name falls back to the factory look.
    FCurrent = CurrentName.empty() ? std::string(DefaultLook) : CurrentName;
    FSubKey = SubKey;
    FNames.clear();
    // A store that is being designed counts as no store, so every later store step is skipped.
    FStore = Store && !Store->IsDesigning() ? Store : nullptr;
    if (!FStore)
        return;
    std::vector<std::string> stored;
    try {
        FStore->Enum(FSubKey, stored);
    } catch (...) {
        stored.clear(); // an unreadable store lists no looks
    }
    // Built-in names found in the store are dropped here because SortNames adds them itself;
    // otherwise they would be listed twice.
    for (const std::string& name : stored)
        if (!IsBuiltIn(name))
            FNames.push_back(name);
    // With no stored looks, a remembered current name is reset to "Default", even if it was not
    // empty.
    if (FNames.empty())
        FCurrent = DefaultLook;
    SortNames();
}

void TScrSettingsModel::SortNames()
{
    std::vector<std::string> rest;
    for (const std::string& name : FNames)
        if (!IsBuiltIn(name))
            rest.push_back(name);
    // Sorting ignores case: "beta", "Alpha" becomes "Alpha", "beta".
    std::sort(rest.begin(), rest.end(), [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
    // Both built-in looks always lead the list, in this order.
    FNames = { DefaultLook, DefaultGuiLook };
    FNames.insert(FNames.end(), rest.begin(), rest.end());
}

bool TScrSettingsModel::Listed(const std::string& Name) const
{
    return std::any_of(FNames.begin(), FNames.end(), [&](const std::string& N) { return SameText(N, Name); });
}

void TScrSettingsModel::Unlisted(const std::string& Name)
{
    // Unlike Listed, this removes only exact-case matches.
    std::erase(FNames, Name);
}

void TScrSettingsModel::StoreControls()
{
    if (FOnStoreControls)
        FOnStoreControls();
}

void TScrSettingsModel::WriteLook(const std::string& Name)
{
    // A write error from the store propagates to the caller.
    if (!FStore || IsBuiltIn(Name))
        return;
    TMemoryStream stream;
    FProps.SaveToStream(stream);
    FStore->Write(FSubKey, Name, stream);
}

void TScrSettingsModel::Choose(QWidget* Parent, const std::string& Name)
{
    // The controls are copied into the working copy before the look being left is written, so its
    // edits are saved. Reversing these two steps would lose them.
    if (!IsBuiltIn(FCurrent)) {
        StoreControls();
        WriteLook(FCurrent);
    }
    FCurrent = Name;
    if (SameText(Name, DefaultLook)) {
        FProps.RevertToFactoryDefault(spStandard);
    } else if (SameText(Name, DefaultGuiLook)) {
        FProps.RevertToFactoryDefault(spWindows);
    } else if (FStore) {
        try {
            TMemoryStream stream;
            FStore->Read(FSubKey, Name, stream);
            FProps.LoadFromStream(stream);
        } catch (...) {
            // FCurrent already names the new look, even though loading it failed.
            OrvPrompter().ShowError(Parent, LoadError);
        }
    }
}

bool TScrSettingsModel::Add(QWidget* Parent)
{
    std::string name;
    // A cancelled box or an empty name changes nothing.
    if (!OrvPrompter().InputQuery(Parent, "New Screen Profile", "Enter profile name:", name) || name.empty())
        return false;
    if (IsBuiltIn(name)) {
        OrvPrompter().MessageBox(Parent, "Invalid profile name", "Adding profile", TOrvPrompter::pbOk,
                                 TOrvPrompter::piWarning);
        return false;
    }
    // Adding a name already stored would overwrite that look and list it twice.
    if (Listed(name)) {
        OrvPrompter().MessageBox(Parent, "Profile name already exists!", "Adding profile", TOrvPrompter::pbOk,
                                 TOrvPrompter::piWarning);
        return false;
    }
    // The new look starts from the values now shown. If WriteLook throws, the list and FCurrent
    // stay unchanged.
    StoreControls();
    // A look that cannot be stored is not added.
    WriteLook(name);
    FNames.push_back(name);
    SortNames();
    FCurrent = name;
    return true;
}

bool TScrSettingsModel::Rename(QWidget* Parent, const std::string& Selected)
{
    if (!FStore || IsBuiltIn(Selected) || !Listed(Selected))
        return false;
    std::string name = Selected;
    // The store may have gone while the box was open.
    if (!OrvPrompter().InputQuery(Parent, "Renaming a Screen Profile", "Enter the new profile name:", name)
        || name.empty() || name == Selected || !FStore)
        return false;
    // A change of case alone is allowed: renaming "abc" to "ABC" is listed, but SameText matches,
    // so it goes on.
    if (Listed(name) && !SameText(name, Selected)) {
        OrvPrompter().MessageBox(Parent, "Profile name already exists!", "Renaming profile", TOrvPrompter::pbOk,
                                 TOrvPrompter::piWarning);
        return false;
    }
    // The store keeps its current look current under the new name.
    FStore->Rename(FSubKey, Selected, name);
    if (FCurrent == Selected)
        FCurrent = name;
    Unlisted(Selected);
    FNames.push_back(name);
    SortNames();
    return true;
}

bool TScrSettingsModel::Delete(QWidget* Parent, const std::string& Selected)
{
    if (!FStore || IsBuiltIn(Selected) || !Listed(Selected))
        return false;
    // FStore is checked again because the store may have gone while the question was open.
    if (OrvPrompter().MessageBox(Parent, "Continue?", "Deleting profile \"" + Selected + "\"", TOrvPrompter::pbYesNo,
                                 TOrvPrompter::piQuestion)
            != TOrvPrompter::paYes
        || !FStore)
        return false;
    FStore->Delete(FSubKey, Selected);
    Unlisted(Selected);
    // Whatever was deleted, the dialog falls back to the standard factory look.
    FCurrent = DefaultLook;
    FProps.RevertToFactoryDefault(spStandard);
    return true;
}

std::string TScrSettingsModel::FileFolder()
{
    return QCoreApplication::applicationDirPath().toUtf8().toStdString(); // a file name: UTF-8
}

bool TScrSettingsModel::Export(QWidget* Parent)
{
    // The trailing slash makes the save box start inside the application folder with no file name.
    std::string file = FileFolder() + "/";
    if (!OrvPrompter().SaveFile(Parent, FileFilter, "tns", file))
        return false;
    // Reading the controls first makes the file hold the values shown, not those last stored.
    StoreControls();
    try {
        TMemoryStream stream;
        FProps.SaveToStream(stream);
        SaveFileAtomically(file, stream.Bytes());
    } catch (const std::exception& E) {
        OrvPrompter().ShowError(Parent, E);
        return false;
    }
    return true;
}

bool TScrSettingsModel::Import(QWidget* Parent)
{
    std::string file;
    if (!OrvPrompter().OpenFile(Parent, FileFilter, FileFolder(), file))
        return false;
    try {
        TMemoryStream stream(LoadFileBytes(file));
        FProps.LoadFromStream(stream);
    } catch (...) {
        OrvPrompter().ShowError(Parent, LoadError);
        return false;
    }
    return true;
}

void TScrSettingsModel::Commit()
{
    // A built-in look is neither written nor recorded as current.
    if (!FStore || IsBuiltIn(FCurrent))
        return;
    WriteLook(FCurrent);
    FStore->SetCurrent(FSubKey, FCurrent);
}

std::vector<std::string> TScrSettingsModel::FontFaces(bool MonoOnly)
{
    std::vector<std::string> faces;
    for (const QString& family : QFontDatabase::families())
        if (!MonoOnly || QFontDatabase::isFixedPitch(family))
            faces.push_back(QStringToBytes(family));
    std::sort(faces.begin(), faces.end(), [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
    // std::unique removes only exact adjacent duplicates left by the case-insensitive sort.
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

std::vector<int> TScrSettingsModel::FaceCharSets(const std::string& Face)
{
    const auto systems = QFontDatabase::writingSystems(BytesToQString(Face));
    std::vector<int> sets;
    for (const TOrvCharSet& set : OrvCharSets())
        if (OrvFaceHasCharSet(systems, set.CharSet))
            sets.push_back(set.CharSet);
    // A face Qt reports no script for still offers Western.
    if (sets.empty())
        sets.push_back(0);
    return sets;
}

std::vector<int> TScrSettingsModel::FaceSizes(const std::string& Face)
{
    const QString family = BytesToQString(Face);
    // Scalable faces get the fixed list whatever sizes the database reports.
    if (QFontDatabase::isSmoothlyScalable(family))
        return { 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72 };
    std::set<int> sizes;
    // Each style of a bitmap face may bring heights of its own.
    for (const QString& style : QFontDatabase::styles(family))
        for (int size : QFontDatabase::pointSizes(family, style))
            if (size > 0)
                sizes.insert(size);
    return { sizes.begin(), sizes.end() };
}
