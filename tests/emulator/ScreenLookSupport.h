#pragma once
// Shared by the screen-look tests: the generated test face and a widget that carries a look.

#include "support/TestSupport.h"
#include "uOrvScreenProps.h"

#include <QFontDatabase>
#include <QWidget>

#include <vector>

// The generated test face "ORVANE": 8x12 and 10x16 regular, 10x16 bold. In it "|" is
// 3 pixels wide and "W" 4 pixels wider than its cell.
class TestScreenFace {
public:
    TestScreenFace()
    {
        for (const char* file : { "orvane-8x12.otb", "orvane-10x16.otb", "orvane-10x16-bold.otb" })
            FIds.push_back(
                QFontDatabase::addApplicationFont(QString::fromStdString(FixturePath("screenfont/") + file)));
    }
    ~TestScreenFace()
    {
        for (int id : FIds)
            QFontDatabase::removeApplicationFont(id);
    }
    bool Loaded() const
    {
        for (int id : FIds)
            if (id < 0)
                return false;
        return true;
    }

private:
    std::vector<int> FIds;
};

// Stands for the screen control: a widget with a look.
class TLookWidget : public QWidget, public TScreenPropsHolder {
public:
    TLookWidget() { Props.SetStyle(spStandard); }
    TScreenProps& ScreenProps() override { return Props; }
    TScreenProps Props;
};
