// Feeds arbitrary bytes, as a file, to the keyboard-file reader and to the Personal
// Communications import. A file that fails to load must leave the keyboard as it was;
// a keyboard file that loads must save again. Name prompts are cancelled.

#include "uOrvKeyboardMap.h"
#include "uOrvPrompter.h"

#include "platform/Stream.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class TCancellingPrompter : public TOrvPrompter {
public:
    bool InputText(QWidget*, const QString&, const QString&, QString&) override { return false; }
    TAnswer MessageBoxText(QWidget*, const QString&, const QString&, TButtons, TIcon) override { return paNo; }
    void ShowErrorText(QWidget*, const QString&) override {}
    bool OpenFile(QWidget*, const std::string&, const std::string&, std::string&) override { return false; }
};

std::string FunctionsOf(const TOrvKeyboard& K)
{
    std::string out = K.KeyboardName();
    for (int i = 0; i < K.GetCount(); ++i)
        out += "|" + K.GetItems(i)->FunctionName() + "=" + K.GetItems(i)->KeyMaps().DisplayName();
    return out;
}

// The files of one run, removed after it. Memory-backed when there is such a folder:
// every save syncs its file.
struct TScratch {
    TScratch()
    {
        const std::string base = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp")
            + "/fuzz_keyboardfile_" + std::to_string(::getpid());
        In = base + ".kbd";
        Out = base + ".out";
    }
    ~TScratch()
    {
        ::unlink(In.c_str());
        ::unlink(Out.c_str());
    }
    std::string In, Out;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TCancellingPrompter prompter;
    SetOrvPrompter(&prompter);
    const TScratch files;
    const std::string& in = files.In;
    SaveFileAtomically(in, std::string(reinterpret_cast<const char*>(data), size));

    TOrv3270KeyboardMap map;
    TOrvKeyboard* k = map.Keyboards().Add();
    k->SetKeyboardName("Before");
    k->Add()->SetFunctionName("Old");
    const std::string before = FunctionsOf(*k);
    bool loaded = true;
    try {
        k->LoadFromFile(in);
    } catch (const Exception&) {
        loaded = false;
        if (FunctionsOf(*k) != before)
            std::abort();
    }
    if (loaded)
        k->SaveToFile(files.Out);

    const int count = map.Keyboards().Count();
    try {
        map.LoadFromIBMPersonalCommunications(in);
    } catch (const EAbort&) {
        if (map.Keyboards().Count() != count)
            std::abort();
    }
    return 0;
}
