// The table of interface types against the per-code rules of dispatch, time-out and the endpoint: one row
// per code, including the types whose driver is still to come.
#include "drivers/typeregistry.h"
#include "engine/enginetypes.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// The rows of kRows fill these fields by position. Four bools stand side by side, so a swapped
// pair or a field inserted in the middle could still compile and would test the wrong rule.
struct ExpectedRow {
    int code;
    bool postingFrame;
    TSequenceStep sequence;
    // In kRows a PendingResult report goes together with something to close, and Nothing goes with
    // C::Nothing. A row that breaks this pairing would be a new kind of behaviour.
    TTimeoutReport timeout;
    TTimeoutClose closes;
    // True for codes 1 and 4, the same rows whose time-out closes C::Link.
    bool refusedWhileLinkDown;
    bool busyException;
    bool keepsTypedLastName;
    bool logsComparisons;
    TAnswerVariant variant;
};

using S = TSequenceStep;
using R = TTimeoutReport;
using C = TTimeoutClose;
using V = TAnswerVariant;

// clang-format off
const ExpectedRow kRows[] = {
    // code  frame  sequence                 time-out          closes           linkDown busy  lastName compare variant
    {1,  true,  S::AdvanceBeforePosting, R::PendingResult, C::Link,        true,  false, false, true,  V::Plain},
    {2,  true,  S::None,                 R::PendingResult, C::HttpClients, false, false, false, false, V::Plain},
    {3,  true,  S::None,                 R::PendingResult, C::HttpClients, false, false, false, false, V::Plain},
    {4,  true,  S::None,                 R::PendingResult, C::Link,        true,  false, false, false, V::Plain},
    {5,  true,  S::None,                 R::Nothing,       C::Nothing,     false, false, false, false, V::Plain},
    {6,  true,  S::None,                 R::PendingResult, C::HttpClients, false, false, false, true,  V::Plain},
    {7,  false, S::None,                 R::Nothing,       C::Nothing,     false, false, false, false, V::Plain},
    {8,  true,  S::None,                 R::Nothing,       C::Nothing,     false, false, false, false, V::Plain},
    {9,  true,  S::None,                 R::Nothing,       C::Nothing,     false, false, false, false, V::Plain},
    {10, true,  S::None,                 R::Nothing,       C::Nothing,     false, false, false, false, V::Plain},
    {11, true,  S::None,                 R::Nothing,       C::Nothing,     false, false, false, false, V::Plain},
    {12, true,  S::None,                 R::Nothing,       C::Nothing,     false, false, false, false, V::Plain},
    {13, true,  S::AdvanceBeforePosting, R::Nothing,       C::Nothing,     false, false, true,  false, V::OperaReferences},
    {15, false, S::None,                 R::Nothing,       C::Nothing,     false, false, false, false, V::DiscountAndResNumber},
    {16, true,  S::None,                 R::Nothing,       C::Nothing,     false, true,  false, false, V::Plain},
};
// clang-format on

TEST(InterfaceTypes, EveryCodeFollowsItsRules)
{
    const TInterfaceTable& table = BuiltInInterfaceTypes();
    for (const ExpectedRow& e : kRows) {
        SCOPED_TRACE(e.code);
        const TInterfaceType& r = table.row(e.code);
        // row() answers an unknown code with an inert row instead of failing, so the code is
        // compared first. ASSERT leaves the test here, which avoids a string of misleading
        // mismatches but also means that later codes are not checked in that run.
        ASSERT_EQ(r.code, e.code) << "no row";
        EXPECT_EQ(r.postingFrame, e.postingFrame);
        EXPECT_EQ(r.sequenceStep, e.sequence);
        EXPECT_EQ(r.timeoutReport, e.timeout);
        EXPECT_EQ(r.timeoutCloses, e.closes);
        EXPECT_EQ(r.refusedWhileLinkDown, e.refusedWhileLinkDown);
        EXPECT_EQ(r.busyException, e.busyException);
        EXPECT_EQ(r.keepsTypedLastName, e.keepsTypedLastName);
        EXPECT_EQ(r.logsNameComparisons, e.logsComparisons);
        EXPECT_EQ(r.answerVariant, e.variant);
    }
}

TEST(InterfaceTypes, PostingPreconditionsAndClosingDrops)
{
    const TInterfaceTable& table = BuiltInInterfaceTypes();
    EXPECT_EQ(table.row(InterfaceCodes::Cmnet).postingPrecondition, TPostingPrecondition::RoomOrReservation);
    EXPECT_EQ(table.row(InterfaceCodes::Fidelio).postingPrecondition, TPostingPrecondition::RoomOrWait);
    // The codes are collected and compared as a whole set, so the test fails both when a listed
    // type stops dropping its link and when an unlisted type starts to.
    QSet<int> dropping;
    for (const TInterfaceType& r : table.rows()) {
        if (r.dropsLinkOnClose)
            dropping.insert(r.code);
        // The two types with a precondition were checked above. This makes None the rule for the
        // rest, so a new type with a precondition has to be named in this test.
        if (r.code != InterfaceCodes::Cmnet && r.code != InterfaceCodes::Fidelio) {
            EXPECT_EQ(r.postingPrecondition, TPostingPrecondition::None) << r.code;
        }
    }
    EXPECT_EQ(dropping,
              QSet<int>({InterfaceCodes::Protel, InterfaceCodes::Micros, InterfaceCodes::IdsMicros}));
}

TEST(InterfaceTypes, EachCodeHasOneRowAndAnUnknownCodeIsInert)
{
    QSet<int> codes;
    for (const TInterfaceType& r : BuiltInInterfaceTypes().rows()) {
        // The check must come before the insert, as a set would silently absorb the second row of
        // the same code.
        EXPECT_FALSE(codes.contains(r.code)) << "two rows for " << r.code;
        codes.insert(r.code);
        // A type that reaches a PMS is one the hotspot can pay through.
        if (r.transport != TTransport::None) {
            // The rule runs one way: a row without a transport may have a posting frame or not.
            EXPECT_TRUE(r.postingFrame) << r.code;
        }
    }
    // EveryCodeFollowsItsRules finds a row for each code in kRows. With equal counts and no
    // duplicates, the table can then hold no code that kRows lacks, so a new type needs a new row
    // there. The cast avoids comparing a signed size with an unsigned one.
    EXPECT_EQ(codes.size(), int(std::size(kRows)));
    // These are zero, the gap between 13 and 15, the first code past the last row and a negative
    // one.
    for (int unknown : {0, 14, 17, -1}) {
        const TInterfaceType& r = BuiltInInterfaceTypes().row(unknown);
        // The unknown code is not echoed back. Callers get a valid reference in any case and
        // recognise the unknown type by its code 0.
        EXPECT_EQ(r.code, 0);
        EXPECT_FALSE(r.postingFrame);
        EXPECT_EQ(r.createDriver, nullptr);
        EXPECT_EQ(r.timeoutReport, TTimeoutReport::Nothing);
        EXPECT_FALSE(r.refusedWhileLinkDown);
    }
}

} // namespace
