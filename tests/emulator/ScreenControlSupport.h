#pragma once
// Shared by the screen control's tests: fields as sessions list them, a screen sized for
// the generated test face (cells of 10 x 16 pixels), pixels by cell.

#include "emulator/ScreenLookSupport.h"
#include "uOrvScreenControl.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

using orvscreen::TOrvScreen;

inline const TORVFieldAttribute ProtNormal { attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified };
inline const TORVFieldAttribute ProtHigh { attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified };
inline const TORVFieldAttribute InputNormal { attUnProtected, attAlphanumeric, attNormal, attDisplay, attNonModified };
inline const TORVFieldAttribute InputHigh { attUnProtected, attAlphanumeric, attHigh, attDisplay, attNonModified };
inline const TORVFieldAttribute InputHidden { attUnProtected, attAlphanumeric, attNormal, attInvisible, attNonDisplay,
    attNonModified };

// A field at a 1-based row and column.
inline TOrvField* NewField(int Row, int Col, int Len, std::string_view Data, TORVFieldAttribute Attr, uint8_t Eab = 0)
{
    auto* f = new TOrvField(80, 24);
    f->SetRow(Row);
    f->SetCol(Col);
    f->SetLen(Len);
    f->SetAttr(Attr);
    f->SetEab(Eab);
    f->SetData(Data);
    return f;
}

// A field with exactly the attributes given (no merge of SetAttr), one cell long.
class TRawField : public TOrvField {
public:
    explicit TRawField(TORVFieldAttribute Attr, std::string_view Data = "X")
        : TOrvField(80, 24)
    {
        SetAttrRaw(Attr);
        SetLen(static_cast<int>(Data.size()));
        SetData(Data);
    }
};

// A list that owns the given fields.
inline std::unique_ptr<TORVFields> ListOf(std::vector<TOrvField*> Fields)
{
    auto list = std::make_unique<TORVFields>();
    for (TOrvField* f : Fields)
        list->Add(f);
    return list;
}

inline void SendMouse(QWidget& Widget, QEvent::Type Type, QPoint Pos, Qt::MouseButton Button, Qt::MouseButtons Buttons)
{
    QMouseEvent e(Type, QPointF(Pos), Widget.mapToGlobal(QPointF(Pos)), Button, Buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&Widget, &e);
}

// A 3270 screen of 24 x 80 cells of 10 x 16 pixels (5250: 25 rows, 400 pixels high).
class ScreenTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gFace = std::make_unique<TestScreenFace>(); }
    static void TearDownTestSuite() { gFace.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(gFace->Loaded());
        MakeScreen("TN3270");
    }

    virtual std::unique_ptr<TOrvScreen> NewScreen() { return std::make_unique<TOrvScreen>(); }

    void MakeScreen(const std::string& Type)
    {
        Screen = NewScreen();
        Screen->SetEmulationType(Type);
        Screen->SetRowCount(24);
        Screen->resize(800, Screen->RowCount() * 16);
        Screen->Loaded();
    }

    void Show(std::vector<TOrvField*> Fields)
    {
        List = ListOf(std::move(Fields));
        Screen->SetOrvFields(List.get());
    }

    // The screen as it paints now, also saved for a person to look at.
    QImage Grab(const std::string& Name)
    {
        const QImage image = Screen->grab().toImage();
        image.save(QString::fromStdString(TestOutputPath(Name)));
        return image;
    }

    // The pixel Dx, Dy inside the 0-based cell.
    static QColor Px(const QImage& Image, int Col, int Row, int Dx, int Dy)
    {
        return Image.pixelColor(Col * 10 + Dx, Row * 16 + Dy);
    }

    static inline std::unique_ptr<TestScreenFace> gFace;
    std::unique_ptr<TOrvScreen> Screen;
    std::unique_ptr<TORVFields> List;
};
