#pragma once
// A prompter for the widget tests: it answers from a script and logs every question.
// It replaces the library's prompter while it lives. Widget tests only.

#include "platform/ByteString.h"
#include "uOrvPrompter.h"

#include <deque>
#include <string>
#include <vector>

class TScriptedPrompter : public TOrvPrompter {
public:
    TScriptedPrompter() { SetOrvPrompter(this); }
    ~TScriptedPrompter() override { SetOrvPrompter(nullptr); }
    TScriptedPrompter(const TScriptedPrompter&) = delete;
    TScriptedPrompter& operator=(const TScriptedPrompter&) = delete;

    // The texts of the boxes are logged in UTF-8, and typed answers are given in UTF-8, so
    // that a test reads every letter as the person would; lists, filters and file names are
    // logged as they came.

    // Logged "input:<caption>|<prompt>|<default>"; answered by the next of Inputs, the text
    // typed, and cancelled when there is none or it reads "<cancel>".
    bool InputText(QWidget*, const QString& Caption, const QString& Prompt, QString& Value) override
    {
        Log.push_back("input:" + Caption.toStdString() + "|" + Prompt.toStdString() + "|" + Value.toStdString());
        if (Inputs.empty())
            return false;
        const std::string answer = Inputs.front();
        Inputs.pop_front();
        if (answer == "<cancel>")
            return false;
        Value = QString::fromStdString(answer);
        return true;
    }
    // Logged "choose:<caption>|<prompt>|<item>,<item>...|<default index>"; answered by the
    // next of Inputs, the item of that text, and cancelled when there is none or no item
    // reads so.
    bool ChooseItem(QWidget*, const std::string& Caption, const std::string& Prompt, const std::vector<std::string>& Items,
                    int& Index) override
    {
        std::string items;
        for (const std::string& i : Items)
            items += (items.empty() ? "" : ",") + i;
        Log.push_back("choose:" + Caption + "|" + Prompt + "|" + items + "|" + std::to_string(Index));
        if (Inputs.empty())
            return false;
        const std::string answer = Inputs.front();
        Inputs.pop_front();
        for (size_t i = 0; i < Items.size(); ++i)
            if (Items[i] == answer) {
                Index = int(i);
                return true;
            }
        return false;
    }
    // Logged "box:<caption>|<text>"; answered by Answer.
    TAnswer MessageBoxText(QWidget*, const QString& Text, const QString& Caption, TButtons, TIcon) override
    {
        Log.push_back("box:" + Caption.toStdString() + "|" + Text.toStdString());
        return Answer;
    }
    // Logged "error:<message>".
    void ShowErrorText(QWidget*, const QString& Message) override { Log.push_back("error:" + Message.toStdString()); }
    // Logged "open:<filter>", the folder kept in OpenFolder; answered by File, cancelled
    // while it is empty.
    bool OpenFile(QWidget*, const std::string& Filter, const std::string& Folder, std::string& FileName) override
    {
        Log.push_back("open:" + Filter);
        OpenFolder = Folder;
        if (File.empty())
            return false;
        FileName = File;
        return true;
    }
    // Logged "save:<filter>|<extension>|<default>"; answered by File, cancelled while it is empty.
    bool SaveFile(QWidget*, const std::string& Filter, const std::string& DefaultExt, std::string& FileName) override
    {
        Log.push_back("save:" + Filter + "|" + DefaultExt + "|" + FileName);
        if (File.empty())
            return false;
        FileName = File;
        return true;
    }

    std::deque<std::string> Inputs;
    TAnswer Answer = paYes;
    std::string File;
    std::string OpenFolder;
    std::vector<std::string> Log;
};
