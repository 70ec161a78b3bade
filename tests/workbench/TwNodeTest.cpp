#include "uTwNodes.h"

#include <gtest/gtest.h>

TEST(TwNode, Builds) { THostApp app(nullptr); }
