#pragma once
// The items of the model views as text, for comparing what a view shows.

#include "uTWTreeView.h"

#include <string>

inline std::string Dump(const QTreeWidgetItem* Item)
{
    std::string text = Item->text(0).toStdString();
    if (Item->childCount()) {
        text += "(";
        for (int i = 0; i < Item->childCount(); ++i)
            text += (i ? "," : "") + Dump(Item->child(i));
        text += ")";
    }
    return text;
}

// The view's items as "A(B,C(D)) E".
inline std::string Dump(const TTWTreeView& View)
{
    std::string text;
    for (int i = 0; i < View.topLevelItemCount(); ++i)
        text += (i ? " " : "") + Dump(View.topLevelItem(i));
    return text;
}

inline std::string Dump(const TTWListView& View)
{
    std::string text;
    for (int i = 0; i < View.count(); ++i)
        text += (i ? "," : "") + View.item(i)->text().toStdString();
    return text;
}

