#pragma once
// Hotspots: screen text that matches a pattern becomes a clickable field.
//
// A hotspot (TOrvHotSpot) is a regular expression with a screen area, a look and the keys a
// click sends. TOrvHotSpots holds a list of them; the screen control hands it every new
// host screen (Execute), and each piece of text a hotspot matches becomes a
// TOrvHotSpotField added to the screen's field list, which the screen paints as plain text,
// a link or a button and the emulator turns into keys when clicked.
//
// Patterns are matched with "." also matching line breaks. The action text may refer to
// the match: "$0" or "$&" is the whole match, "$1", "$2" ... its groups (a group that did
// not take part, or does not exist, gives nothing).
//
// A hotspot list is stored as the hotspot record: in *.tnh files and as named profiles of
// a profile store under the sub-key "OrvHotSpots". Everything here runs on the GUI thread.

#include "platform/Component.h"
#include "uOrvFields.h"
#include "uOrvHotSpotIntf.h"
#include "uOrvProfiles.h"
#include "uOrvValueStream.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <string>
#include <vector>

class QRegularExpression;
class QRegularExpressionMatch;
class QWidget;
class TOrvHotSpots;

// A pattern compiled as every hotspot compiles it, and an action text with "$n" filled
// from a match; the hotspot editor's pattern test uses the same two.
QRegularExpression HotSpotRegExp(const std::string& Pattern);
std::string HotSpotAction(const std::string& Template, const QRegularExpressionMatch& Match);

// The screen as text, one line per row (line 0 is row 1); a line may be shorter than the
// row. What Match searches.
using TOrvHotSpotLines = std::vector<QString>;

class TOrvHotSpot : public TCollectionItem {
public:
    // Active, with a new Id; the area, look and colours all 0.
    TOrvHotSpot();

    bool Active = true;
    // The hotspot's name in the editor.
    std::string Description;
    // The area searched, 1-based; 0 means from the first or to the last row or column.
    int StartRow = 0;
    int StartCol = 0;
    int EndRow = 0;
    int EndCol = 0;
    TOrvHotSpotViewAs ViewAs = hsNone;
    // The keys a click sends, with "$n" references to the match.
    std::string ActionFieldData;
    std::string Pattern;
    TColor Color = 0;
    TColor Background = 0;

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
    std::string GetId() const;
    // Takes a GUID text; raises Exception for a text that is none.
    void SetId(const std::string& Text);

    // Every value, the Id included.
    void Assign(const TOrvHotSpot& Source);

    // Searches the hotspot's area of Lines and, unless ViewAs is hsNone, adds a field to
    // Fields for each match (and lists it with the owning component). True when anything
    // matched; an inactive hotspot or an invalid pattern matches nothing. With hsNone the
    // search stops at the first match.
    bool Match(const TOrvHotSpotLines& Lines, THostFields& Fields);

    // Published: the values above in order, then "Id".
    const TPropertyList& Properties() const override;

    // The owning component, when the hotspot is in a component's list.
    TOrvHotSpots* Owner() const;

private:
    QUuid FId;
};

class TOrvHotSpotItems : public TCollectionOf<TOrvHotSpot> {
public:
    explicit TOrvHotSpotItems(TOrvHotSpots* Owner = nullptr) : FOwner(Owner) {}

    TOrvHotSpots* Owner() const { return FOwner; }

    // A new hotspot with the owner's StartRow, StartCol, EndRow, EndCol and ViewAs.
    TOrvHotSpot* Add();
    TOrvHotSpot* Insert(int Index);
    TOrvHotSpot* GetItem(int Index) const { return Items(Index); }
    void SetItem(int Index, const TOrvHotSpot& Value) { Items(Index)->Assign(Value); }
    // Replaces the hotspots with copies of Source's.
    void Assign(const TOrvHotSpotItems& Source);

    // Runs every hotspot in order, all of them; true when any matched.
    bool Match(const TOrvHotSpotLines& Lines, THostFields& Fields);

private:
    void CopyDefaults(TOrvHotSpot& Item) const;

    TOrvHotSpots* FOwner;
};

class TOrvHotSpots : public TQtComponent<QObject>, public IOrvHotSpots {
    Q_OBJECT
    Q_PROPERTY(QString HotSpotName READ HotSpotNameText WRITE SetHotSpotNameText)
    Q_PROPERTY(int StartRow READ StartRow WRITE SetStartRow)
    Q_PROPERTY(int StartCol READ StartCol WRITE SetStartCol)
    Q_PROPERTY(int EndRow READ EndRow WRITE SetEndRow)
    Q_PROPERTY(int EndCol READ EndCol WRITE SetEndCol)
    Q_PROPERTY(int ViewAs READ ViewAsValue WRITE SetViewAsValue)

public:
    static constexpr int RecordVersion = 1;
    static constexpr int ListVersion = 1;
    // The rows and columns the screen grid holds; fields outside are not screen text.
    static constexpr int MaxRows = 45;
    static constexpr int MaxCols = 136;
    // The furthest a search starts and ends, whatever the area says.
    static constexpr int LastStartRow = 43;
    static constexpr int LastCol = 132;

    explicit TOrvHotSpots(TComponent* AOwner = nullptr);
    ~TOrvHotSpots() override;

    // Rebuilds the screen text from Fields and adds the fields every active hotspot makes.
    // Fields whose row lies outside 1..MaxRows or whose column lies outside 1..MaxCols
    // are left out; the text of hidden fields reads as blanks.
    void Execute(THostFields& Fields) override;
    // The fields made by the last Execute. The list does not own them: they live in the
    // screen list that took them and are gone when that list frees them.
    THostFields& GetHotSpotFields() { return FHotSpotFields; }

    // A profile's name in Windows-1252, or a file's name in UTF-8, as it was taken.
    const std::string& HotSpotName() const { return FHotSpotName; }
    // Empty: the five defaults go back to 0 and hsNone, name and hotspots stay. While
    // loading: nothing. Otherwise the hotspots go, then the profile of that name is read,
    // or, when that fails, the file of that name.
    // The Qt property "HotSpotName" takes text: a profile by its Windows-1252 letters, a
    // file by its UTF-8 ones (only a file when Windows-1252 lacks some of its letters).
    // It reads back as it was given, whichever of the two it named.
    void SetHotSpotName(const std::string& Value);

    TOrvProfiles* OrvProfiles() const { return FOrvProfiles.data(); }
    // Keeps Store (not owned; forgotten when it is destroyed). When the store has a
    // current hotspot profile other than HotSpotName, that profile is read.
    void SetOrvProfiles(TOrvProfiles* Store);

    // The defaults that new hotspots take.
    int StartRow() const { return FStartRow; }
    void SetStartRow(int Value) { FStartRow = Value; }
    int StartCol() const { return FStartCol; }
    void SetStartCol(int Value) { FStartCol = Value; }
    int EndRow() const { return FEndRow; }
    void SetEndRow(int Value) { FEndRow = Value; }
    int EndCol() const { return FEndCol; }
    void SetEndCol(int Value) { FEndCol = Value; }
    TOrvHotSpotViewAs ViewAs() const { return FViewAs; }
    void SetViewAs(TOrvHotSpotViewAs Value) { FViewAs = Value; }

    TOrvHotSpotItems& Items() { return FItems; }
    const TOrvHotSpotItems& Items() const { return FItems; }
    // Copies Value's hotspots.
    void SetItems(const TOrvHotSpotItems& Value) { FItems.Assign(Value); }

    // The profile sub-key: the class name without its first letter ("OrvHotSpots").
    const std::string& SubKey() const { return FSubKey; }

    // The hotspot record, at the stream's position. A damaged or truncated record raises
    // the value stream's EReadError and leaves the component as it was.
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);
    // A *.tnh file. Outside design state an existing file is read; a missing one changes
    // nothing. Either way the name becomes HotSpotName.
    void SaveToFile(const std::string& FileName) const;
    void LoadFromFile(const std::string& FileName);

    // Without a profile store: Exception "Property OrvProfiles is empty!". In design state
    // only the name is taken; otherwise the profile is read and its name becomes HotSpotName.
    void ReadProfile(const std::string& Name);
    // Stores the record as the profile Name (with a store, outside design state); the
    // store's current profile stays.
    void WriteProfile(const std::string& Name);

    // Opens the hotspot editor on this component (modal without Parent, embedded in it
    // otherwise).
    void ShowEditor(QWidget* Parent = nullptr);

private:
    QString HotSpotNameText() const;
    void SetHotSpotNameText(const QString& Value);
    // The name as a profile (empty: it can be none) and as a file.
    void SetName(const std::string& Profile, const std::string& File);
    int ViewAsValue() const { return FViewAs; }
    void SetViewAsValue(int Value);

    std::string FHotSpotName;
    // Whether FHotSpotName came as a file's name (UTF-8) rather than a profile's.
    bool FNameIsFile = false;
    QPointer<TOrvProfiles> FOrvProfiles;
    int FStartRow = 0;
    int FStartCol = 0;
    int FEndRow = 0;
    int FEndCol = 0;
    TOrvHotSpotViewAs FViewAs = hsNone;
    TOrvHotSpotItems FItems;
    THostFields FHotSpotFields;
    std::string FSubKey;
};
