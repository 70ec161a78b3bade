#include "uTwClipboard.h"

#include "uOrvWaitCursor.h"
#include "uTwNodes.h"
#include "uWindowStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <exception>
#include <memory>

const QString TTWClipBoard::ClassFormat = QStringLiteral("application/x-tidewell-component-class");
const QString TTWClipBoard::NodesFormat = QStringLiteral("application/x-tidewell-components");

namespace {

QClipboard* SystemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Leaves the application's updating state on every path, resolving what the paste read.
class TUpdatingScope {
public:
    explicit TUpdatingScope(THostApp* App) : FApp(App && !App->Updating() ? App : nullptr)
    {
        if (FApp)
            FApp->SetUpdating(true);
    }
    ~TUpdatingScope()
    {
        if (FApp)
            FApp->SetUpdating(false);
    }
    TUpdatingScope(const TUpdatingScope&) = delete;
    TUpdatingScope& operator=(const TUpdatingScope&) = delete;

private:
    THostApp* FApp;
};

} // namespace

void TTWClipBoard::SetBuffer(const QString& Format, const QByteArray& Buffer)
{
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard)
        return;
    auto data = std::make_unique<QMimeData>();
    if (const QMimeData* held = clipboard->mimeData())
        for (const QString& format : held->formats())
            if (format != Format)
                data->setData(format, held->data(format));
    data->setData(Format, Buffer);
    clipboard->setMimeData(data.release());
}

QByteArray TTWClipBoard::NodesData(const std::vector<THostNode*>& Nodes)
{
    // The count has 16 bits; a copy that cannot say how many nodes it holds is refused
    // rather than read back short.
    if (Nodes.size() > 0xFFFF)
        throw Exception("Too many nodes to copy");
    TMemoryStream stream;
    {
        TWriter writer(stream, 4096);
        const auto count = static_cast<uint16_t>(Nodes.size());
        const uint8_t head[2] = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
        writer.Write(head, 2);
        for (THostNode* node : Nodes) {
            writer.WriteString(node->ClassName());
            node->WriteSubtree(writer);
        }
    }
    return QByteArray(reinterpret_cast<const char*>(stream.Memory()), static_cast<qsizetype>(stream.Size()));
}

void TTWClipBoard::CopyNodes(const std::vector<THostNode*>& Nodes)
{
    if (Nodes.empty())
        return;
    const QByteArray data = NodesData(Nodes);
    QByteArray name(Nodes.front()->ClassName());
    name.append('\0');
    SetBuffer(ClassFormat, name);
    SetBuffer(NodesFormat, data);
}

bool TTWClipBoard::HasNodes()
{
    QClipboard* clipboard = SystemClipboard();
    const QMimeData* held = clipboard ? clipboard->mimeData() : nullptr;
    return held && held->hasFormat(NodesFormat) && !GetComponentClassName().empty();
}

std::string TTWClipBoard::GetComponentClassName()
{
    QClipboard* clipboard = SystemClipboard();
    const QMimeData* held = clipboard ? clipboard->mimeData() : nullptr;
    if (!held || !held->hasFormat(ClassFormat))
        return {};
    QByteArray bytes = held->data(ClassFormat);
    // Another program may have put anything here: the text ends at the first NUL, and only
    // a name a node class could have is taken.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (bytes.size() > 255)
        return {};
    for (char c : bytes)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return {};
    return bytes.toStdString();
}

void TTWClipBoard::ReadNodes(const QByteArray& Data, TComponent* Owner, THostNode* Parent, std::vector<THostNode*>& Nodes)
{
    if (!Parent)
        throw Exception("No node to paste into");
    if (Data.size() > MaxNodesSize)
        throw EReadError("Stream read error");
    if (!Owner)
        Owner = Parent;
    TMemoryStream stream(std::string_view(Data.constData(), static_cast<size_t>(Data.size())));
    TReader reader(stream, 256);
    uint8_t head[2];
    reader.Read(head, 2);
    const int count = head[0] | (head[1] << 8);

    std::vector<THostNode*> pasted;
    std::exception_ptr failure;
    {
        TUpdatingScope updating(Parent->App());
        try {
            for (int i = 0; i < count; ++i) {
                const std::string name = reader.ReadString();
                const TNodeClass* cls = FindNodeClass(name);
                if (!cls)
                    throw EReadError("Stream read error");
                if (!Parent->CanAccept(cls))
                    throw Exception("The clipboard holds a " + name + " that cannot be placed under this " + Parent->ClassName());
                std::unique_ptr<THostNode> node(cls->Create(Owner));
                node->SetParentComponent(Parent);
                if (!node->ReadWholeSubtree(reader))
                    throw EReadError("Stream read error");
                Nodes.push_back(node.get());
                pasted.push_back(node.release());
            }
            if (reader.GetPosition() != stream.Size())
                throw EReadError("Stream read error");
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The nodes were read while the application was updating, so the views heard nothing
    // of them yet; the ones read before a failure stay and are announced too.
    THostApp* app = Parent->App();
    if (app && !app->Updating() && !app->RunTime() && app->OnChange)
        for (THostNode* node : pasted)
            app->OnChange(node, nkAdded);
    if (failure)
        std::rethrow_exception(failure);
}

void TTWClipBoard::PasteNodes(TComponent* Owner, THostNode* Parent, std::vector<THostNode*>& Nodes)
{
    QClipboard* clipboard = SystemClipboard();
    const QMimeData* held = clipboard ? clipboard->mimeData() : nullptr;
    if (!held || !held->hasFormat(NodesFormat))
        return;
    ReadNodes(held->data(NodesFormat), Owner, Parent, Nodes);
}

namespace {

// The number of fields left out, not counting those without cells.
int CopyScreenOf(const TORVFields& Fields)
{
    // A screen of its own, in no template: the clipboard copies it with its fields.
    THostScreen screen(nullptr);
    int leftOut = 0;
    for (int i = 0; i < Fields.Count(); ++i) {
        const TOrvField* f = Fields.Items(i);
        if (!f)
            continue;
        auto* node = new THostScreenField(&screen);
        try {
            node->SetRow(f->Row());
            node->SetCol(f->Col());
            node->SetLen(f->Len());
            node->SetAttr(f->Attr());
            node->Eab = static_cast<char>(f->Eab());
            node->Data = f->Data();
            node->Variable = true;
            node->SetDesc("R" + std::to_string(f->Row()) + "C" + std::to_string(f->Col()));
            node->SetParentComponent(&screen);
        } catch (const std::exception&) {
            // A field a template screen cannot hold (beyond 24 x 80) is left out.
            delete node;
            if (f->Len() > 0)
                ++leftOut;
        }
    }
    if (Fields.CursorPos >= 1 && Fields.CursorPos <= 1920)
        screen.SetCursorPos(Fields.CursorPos);
    TTWClipBoard().CopyNodes({&screen});
    return leftOut;
}

} // namespace

bool CopyHostScreen(const TORVFields* Fields, int* LeftOut)
{
    if (!Fields)
        return false;
    // Making and freeing the copy changes no template: the editor's unsaved-changes flag stays.
    const bool modified = TemplateModified;
    int leftOut = 0;
    try {
        leftOut = CopyScreenOf(*Fields);
    } catch (...) {
        TemplateModified = modified;
        throw;
    }
    TemplateModified = modified;
    if (LeftOut)
        *LeftOut = leftOut;
    return true;
}

QString LeftOutFieldsText(int Count)
{
    if (Count <= 0)
        return {};
    if (Count == 1)
        return QStringLiteral("1 field beyond row 24 or column 80 was left out of the copied screen");
    return QStringLiteral("%1 fields beyond row 24 or column 80 were left out of the copied screen").arg(Count);
}

void CopyScreenCommand(QWidget* Frame, const TORVFields* Fields)
{
    int leftOut = 0;
    {
        TWaitCursor wait;
        if (!CopyHostScreen(Fields, &leftOut))
            return;
    }
    // A copy that kept everything clears what an earlier one said.
    ShowWindowStatus(Frame, LeftOutFieldsText(leftOut));
}
