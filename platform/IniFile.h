#pragma once
// Ini files the way the Windows profile functions read and write them, so that files
// shared with Windows installations (Telnet.ini, table files, layouts) behave the same:
// - sections and keys match without regard to case (Windows-1252 letters);
// - where a section or a key appears twice, the first one counts;
// - a value is the text after the first "=", blanks trimmed, one pair of matching
//   quotes around it removed; nothing else is interpreted (backslashes stay as they are);
// - lines whose first non-blank character is ";" are comments;
// - writing changes the line in place and keeps every other line, comment and blank
//   line as it was; a new key goes after the last entry of its section, a new section at
//   the end; lines end with CR LF; the bytes are Windows-1252 (std::string).
//
// The file is read once, when the object is created; writes change the copy in memory
// and reach the disk with UpdateFile (or when the object is destroyed with unsaved
// changes, errors then being dropped). A save replaces the file atomically and keeps its
// permission bits. One object serves one thread at a time.

#include <string>
#include <string_view>
#include <vector>

class TIniFile {
public:
    // Reads FileName when it exists; a missing file is an empty ini file. A file that
    // exists but cannot be read raises EFOpenError. NewFilePermissions apply to a file
    // this object creates (0600 for files that may hold secrets).
    explicit TIniFile(std::string FileName, unsigned NewFilePermissions = 0644);
    ~TIniFile();

    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else (or out of range) gives Default.
    int ReadInteger(std::string_view Section, std::string_view Ident, int Default) const;
    // ReadInteger(Default ? 1 : 0) != 0.
    bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;

    void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
    void WriteInteger(std::string_view Section, std::string_view Ident, int Value);
    // Writes "1" or "0".
    void WriteBool(std::string_view Section, std::string_view Ident, bool Value);

    // Key names of the section, in file order, each once.
    std::vector<std::string> ReadSection(std::string_view Section) const;
    // Section names, in file order, each once.
    std::vector<std::string> ReadSections() const;
    // "key=value" for each key of the section, in file order, each once.
    std::vector<std::string> ReadSectionValues(std::string_view Section) const;

    bool SectionExists(std::string_view Section) const;
    bool ValueExists(std::string_view Section, std::string_view Ident) const;

    // Removes every section of that name with all its lines.
    void EraseSection(std::string_view Section);
    // Removes the key (every line of it in the section) so that it reads as missing.
    void DeleteKey(std::string_view Section, std::string_view Ident);

    // Writes the file when something changed since it was read or last saved (an object
    // made with an empty file name never writes).
    // Errors raise EWriteError / EFCreateError; the old file is then left as it was.
    void UpdateFile();

    // The file's bytes as UpdateFile would write them.
    std::string Text() const;
    // Replaces the content with the ini text Bytes, as if the file held it: nothing is
    // saved until a later write changes it.
    void SetText(std::string_view Bytes);

private:
    struct TLine {
        std::string Raw;     // the line as read or written, without its line end
        std::string Section; // for a section header: its name
        std::string Key;     // for an entry: its key
        enum { Other, Header, Entry } Kind = Other;
    };

    // Index of the first header of Section, or -1.
    int FindSection(std::string_view Section) const;
    // One past the last line of the section that starts at header index H.
    size_t SectionEnd(size_t H) const;
    int FindKey(int H, std::string_view Ident) const;
    // Line indexes of the first entry of each key of the section.
    std::vector<size_t> SectionEntries(std::string_view Section) const;
    static TLine ParseLine(std::string Raw);
    static std::string ValueOf(const TLine& Line);

    std::string FFileName;
    unsigned FNewFilePermissions;
    std::vector<TLine> FLines;
    bool FModified = false;
};
