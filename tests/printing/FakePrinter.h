#pragma once
// A printer object on the recording fake device, with the steps the tests repeat.

#include "FakePrintDevice.h"
#include "Stream.h"
#include "uOrvPrinter.h"

#include <gtest/gtest.h>

// A printer object on the fake device: 92 lines (20 + 2 spacing) of 100 columns.
struct TFakePrinter {
    std::shared_ptr<TFakePrinterState> S = std::make_shared<TFakePrinterState>();
    TOrvPrinter P{std::make_unique<TFakePrintDevice>(S)};

    void Print(const std::string& Text)
    {
        P.BeginDoc();
        EXPECT_EQ(P.SendBuffer(Text.data(), static_cast<int>(Text.size())), static_cast<int>(Text.size()));
        P.EndDoc();
    }
    // Every printed piece, in order, on all pages.
    QString AllText() const
    {
        QString all;
        for (const auto& page : S->Pages)
            for (const TFakeText& t : page)
                all += t.Text;
        return all;
    }
    void Load(const std::string& Record)
    {
        TMemoryStream in(Record);
        P.LoadFromStream(in);
    }
    std::string Save()
    {
        TMemoryStream out;
        P.SaveToStream(out);
        return out.Bytes();
    }
};
