// Compound file reader: any bytes give a tree or ECompoundFile, never a crash or a hang;
// a tree we accept is written back and read again to the same tree.
#include "CompoundFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool SameTree(const cfb::TNode& A, const cfb::TNode& B)
{
    if (A.Type != B.Type || A.Data != B.Data || A.Children.size() != B.Children.size())
        return false;
    // Streams carry no class id in the format; ours are written as zero.
    if (A.Type != cfb::etStream && A.Clsid != B.Clsid)
        return false;
    if (A.Type != cfb::etRoot && A.Name != B.Name)
        return false;
    for (size_t i = 0; i < A.Children.size(); ++i)
        if (!SameTree(*A.Children[i], *B.Children[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    cfb::TNodePtr tree;
    try {
        tree = cfb::ParseCompoundFile(std::string_view(reinterpret_cast<const char*>(Data), Size));
    } catch (const cfb::ECompoundFile&) {
        return 0;
    }
    // Small inputs make shallow trees, so the recursive comparison stays shallow too.
    const cfb::TNodePtr again = cfb::ParseCompoundFile(cfb::WriteCompoundFile(*tree));
    if (!SameTree(*tree, *again))
        std::abort();
    return 0;
}
