#pragma once
// The node clipboard: template nodes travel between the workbench's frames, and between
// workbench instances, as two formats of the system clipboard: the class name of the first
// copied node, and the copied subtrees themselves.
//
// "Tidewell Components" holds a 16-bit little-endian count of top-level nodes, then for
// each node its class name and its subtree stream (THostNode::WriteSubtree), all in the
// value stream. The subtree carries every node the copied node owns, screen fields inside
// their screen's record, so every pasted node is created once, under the node that held it.

#include "uTwNode.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

class QWidget;
class TORVFields;

class TTWClipBoard {
public:
    // The formats' MIME types.
    static const QString ClassFormat;
    static const QString NodesFormat;
    // Anything larger under our type is not something we wrote.
    static constexpr int MaxNodesSize = 16 * 1024 * 1024;

    // Puts Buffer on the clipboard under Format; what the clipboard holds in other formats stays.
    void SetBuffer(const QString& Format, const QByteArray& Buffer);
    // Copies the subtrees of Nodes, in order; more than 65535 nodes raise Exception.
    void CopyNodes(const std::vector<THostNode*>& Nodes);
    // The class name of the first copied node, empty when the clipboard holds none.
    std::string GetComponentClassName();
    // Whether the clipboard holds copied nodes (both formats).
    bool HasNodes();
    // Creates the copied nodes under Parent, owned by Owner (Parent when nullptr), and
    // appends each top-level node to Nodes; nothing happens when the clipboard holds no
    // nodes. Copies pasted next to their originals get fresh GUIDs; references inside the
    // pasted subtrees follow the copies. Broken data raises EReadError, a node Parent
    // cannot hold raises Exception; the entry being read is freed, those before it stay.
    void PasteNodes(TComponent* Owner, THostNode* Parent, std::vector<THostNode*>& Nodes);

    // The "Tidewell Components" bytes of Nodes, and their reading; the clipboard calls these.
    static QByteArray NodesData(const std::vector<THostNode*>& Nodes);
    static void ReadNodes(const QByteArray& Data, TComponent* Owner, THostNode* Parent, std::vector<THostNode*>& Nodes);
};

// Puts a captured host screen on the node clipboard as a template screen: one variable
// screen field per host field (Row, Col, Len, Attr, Eab, Data), named by its place (R5C20),
// and the screen's cursor. A field a template screen cannot hold (beyond 24 x 80) is left
// out; LeftOut, when given, receives how many were (fields without cells not counted).
// False when Fields is null.
bool CopyHostScreen(const TORVFields* Fields, int* LeftOut = nullptr);

// What the status bar says after Copy Screen left out Count fields; empty for none.
QString LeftOutFieldsText(int Count);

// Copy Screen of the emulation and trace frames: CopyHostScreen under the hourglass, and
// the status bar of Frame's window says how many fields were left out.
void CopyScreenCommand(QWidget* Frame, const TORVFields* Fields);
