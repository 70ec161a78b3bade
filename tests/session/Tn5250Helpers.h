#pragma once
// A 5250 stream wired to a sink, and records built from hex text.

#include "support/TestSupport.h"
#include "uOrv5250Stream.h"

#include <string>
#include <vector>

// A record: header (length, 12 A0, 00 00, 04, flags, opcode) and the data in hex.
inline std::string Rec5250(uint8_t Opcode, const std::string& DataHex, uint8_t Byte4 = 0)
{
    const std::string data = Hex(DataHex);
    const size_t ll = data.size() + 10;
    std::string r;
    r.push_back(static_cast<char>(ll >> 8));
    r.push_back(static_cast<char>(ll));
    r += Hex("12 A0");
    r.push_back(static_cast<char>(Byte4));
    r += Hex("00 04 00 00");
    r.push_back(static_cast<char>(Opcode));
    return r + data;
}

struct T5250Rig {
    explicit T5250Rig(int Rows = 24, int Cols = 80, bool Mono = false) : S(Rows, Cols, Mono)
    {
        S.SetOnOutput(TOrvOutputEvent::FromCallable(
            [this](const uint8_t* b, int n) { Out.emplace_back(reinterpret_cast<const char*>(b), static_cast<size_t>(n)); }));
    }
    void Feed(const std::string& Record)
    {
        S.AddBuffer(reinterpret_cast<const uint8_t*>(Record.data()), static_cast<int>(Record.size()));
        S.ProcessData();
    }
    void Put(uint8_t Opcode, const std::string& DataHex) { Feed(Rec5250(Opcode, DataHex)); }
    TOrv5250display& D() { return *S.Display5250(); }
    // Characters of cells From..From+N-1 (nulls as '.', attribute cells as '|').
    std::string Cells(int From, int N)
    {
        std::string s;
        for (int i = From; i < From + N; ++i) {
            const uint8_t c = D().CharPlane[static_cast<size_t>(i)];
            s.push_back(c == 0 ? '.' : c == 1 ? '|' : static_cast<char>(c));
        }
        return s;
    }
    std::string LastHex() const { return Out.empty() ? std::string() : ToHex(Out.back()); }

    TOrv5250stream S;
    std::vector<std::string> Out;
};
