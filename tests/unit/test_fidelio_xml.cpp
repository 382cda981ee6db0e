// The element tree the Fidelio answers and service descriptions are read into: its depth limit, and a
// tree of any depth searched and freed without running out of stack.
#include "drivers/fidelio/fideliomessages.h"
#include "drivers/fidelio/fidelioservice.h"
#include "drivers/fidelio/fidelioxml.h"

#include <gtest/gtest.h>

namespace {

const QString kTooDeep = QStringLiteral("more than 256 nested elements");

QByteArray Nested(int depth, bool closed)
{
    QByteArray doc = QByteArray("<a>").repeated(depth - 1) + "<bottom>x</bottom>";
    return closed ? doc + QByteArray("</a>").repeated(depth - 1) : doc;
}

struct DepthCase {
    const char* name;
    int depth;
    bool closed;
    bool accepted;
};
void PrintTo(const DepthCase& c, std::ostream* os)
{
    *os << c.name;
}
class FidelioXmlDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(FidelioXmlDepth, DeeperThanTheLimitIsRefused)
{
    const DepthCase& c = GetParam();
    QString error;
    const std::shared_ptr<TXmlNode> root = ParseXmlTree(Nested(c.depth, c.closed), &error);
    if (c.accepted) {
        ASSERT_NE(root, nullptr) << error.toStdString();
        const TXmlNode* bottom = root->find(QStringLiteral("bottom"));
        ASSERT_NE(bottom, nullptr);
        EXPECT_EQ(bottom->text, "x");
        EXPECT_EQ(bottom->parent->name, "a");
    } else {
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(error, kTooDeep);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, FidelioXmlDepth,
                         ::testing::Values(DepthCase{"AtTheLimit", kMaxXmlDepth, true, true},
                                           DepthCase{"OneDeeper", kMaxXmlDepth + 1, true, false},
                                           DepthCase{"OneDeeperUnclosed", kMaxXmlDepth + 1, false, false},
                                           DepthCase{"ClosedBomb", 200000, true, false},
                                           DepthCase{"UnclosedBomb", 200000, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the driver makes of a refused document: an unreadable answer, a description it cannot use.
TEST(FidelioXmlDepth, RefusedAnswerAndDescriptionSayWhy)
{
    const QByteArray bomb =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
        Nested(kMaxXmlDepth, true) + "</soap:Body></soap:Envelope>";
    const TFidelioAnswer answer =
        ReadFidelioAnswer(bomb, TFidelioServiceNames::Default("http://127.0.0.1/").selectReservation);
    EXPECT_EQ(answer.failure, QStringLiteral("unreadable answer (") + kTooDeep + QLatin1Char(')'));
    QString reason;
    EXPECT_FALSE(ReadFidelioServiceDescription(Nested(200000, false), &reason));
    EXPECT_EQ(reason, QStringLiteral("not XML: ") + kTooDeep);
}

// However a tree came to be, searching and freeing it take no stack per level.
TEST(FidelioXmlTree, FarDeeperThanTheReaderAllowsIsSearchedAndFreed)
{
    auto root = std::make_shared<TXmlNode>();
    TXmlNode* last = root.get();
    for (int i = 0; i < 300000; ++i) {
        auto node = std::make_shared<TXmlNode>();
        node->name = QStringLiteral("a");
        node->parent = last;
        last->children.append(node);
        last = node.get();
    }
    last->name = QStringLiteral("bottom");
    EXPECT_EQ(root->find(QStringLiteral("bottom")), last);
    EXPECT_EQ(root->find(QStringLiteral("nowhere")), nullptr);
    // A part still held elsewhere outlives the tree.
    const std::shared_ptr<TXmlNode> kept = root->children.first()->children.first();
    root.reset();
    EXPECT_EQ(kept->find(QStringLiteral("bottom")), last);
}

} // namespace
