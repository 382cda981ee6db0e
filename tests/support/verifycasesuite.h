// One verify suite for every gateway type that runs against its simulator: a table row says what the
// hotspot sends, what the PMS answers and what the hotspot gets back; the type adds what else it
// expects after the verify (how many messages, which guest slot matched...).
#pragma once

#include "support/linkgatewayfixture.h"

#include <QByteArray>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

// For a type that expects nothing beyond the hotspot's answer.
struct NothingMoreExpected {};

template <class TExpect> struct VerifyCase {
    const char* name;
    QByteArray room, first, last;
    bool nameCheck;
    QByteArray answer; // raw answer of the PMS; empty: the simulator's own
    QByteArray status, description;
    TExpect expect = {};
};

template <class TExpect> void PrintTo(const VerifyCase<TExpect>& c, std::ostream* os)
{
    *os << c.name;
}

// The case's own name as the test's name, so a failing row reads as its name in CTest.
struct VerifyCaseName {
    template <class TInfo> std::string operator()(const TInfo& info) const { return info.param.name; }
};

// TGateway is the type's SimGatewayFixture: it configures the type and starts its simulator. A type
// with more to check derives from this suite and overrides expectAfterVerify.
template <class TGateway, class TExpect = NothingMoreExpected>
class VerifyCaseSuite : public TGateway, public ::testing::WithParamInterface<VerifyCase<TExpect>> {
protected:
    using Case = VerifyCase<TExpect>;

    // Verifies the row's guest for the second device with the row's name check and PMS answer.
    void runVerifyCase()
    {
        const Case& c = this->GetParam();
        this->engine().SetNameCheck(c.nameCheck, 6);
        if (!c.answer.isEmpty())
            this->sim.queueAnswer(c.answer);
        const QByteArray answer = this->verify(TGateway::kMacB, c.room, c.first, c.last);
        EXPECT_EQ(this->status(answer), c.status) << answer.constData();
        EXPECT_EQ(this->description(answer), c.description);
        EXPECT_EQ(int(this->engine().pendingKind()), 0);
        expectAfterVerify(c);
    }

    virtual void expectAfterVerify(const Case&) {}
};
