#pragma once
// What a folder holds, to compare it before and after a save.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

// A file's bytes as a failing comparison can show them: up to 64 bytes as they are, longer
// ones by size and FNV-1a hash.
inline std::string FileFingerprint(const std::string& Bytes)
{
    if (Bytes.size() <= 64)
        return Bytes;
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : Bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(Bytes.size()) + " bytes #" + hex;
}

// Every entry of Folder by name: a file's fingerprint, "<folder>" for a folder, "-> target"
// for a symbolic link.
inline std::map<std::string, std::string> FolderContents(const std::string& Folder)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        std::string& what = out[entry.path().filename().string()];
        if (entry.is_symlink())
            what = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            what = "<folder>";
        else {
            std::ifstream in(entry.path(), std::ios::binary);
            what = FileFingerprint(std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    return out;
}
