#pragma once
// What the posting journal keeps of a PMS answer to a payment that came after the engine's time-out.
#include "app/core/gatewayapp.h"
#include "journal/postingjournal.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>

// The journal's rows, once everything queued is written.
inline QList<TJournalRow> JournalRowsOf(TGatewayApp& app)
{
    if (!app.journal() || !app.journal()->Flush())
        return {};
    return app.journal()->Rows();
}

// The journal's newest late answer holds the room, the amount and what the PMS said, and is linked to the
// row of the newest timed-out payment.
inline void ExpectLateAnswerLinkedToTimeout(const QList<TJournalRow>& rows, const QString& room,
                                            const QString& amount, const QString& pmsText)
{
    const auto newest = std::find_if(rows.rbegin(), rows.rend(), [](const TJournalRow& r) {
        return r.kind == QLatin1String("late-answer");
    });
    ASSERT_NE(newest, rows.rend()) << "no late answer in the journal";
    const TJournalRow& answer = *newest;
    EXPECT_EQ(answer.room, room);
    EXPECT_EQ(answer.amount, amount);
    EXPECT_EQ(answer.pmsText, pmsText);
    EXPECT_EQ(answer.result, pmsText == QLatin1String("Success") ? "success" : "failure");
    const auto linked = std::find_if(rows.begin(), rows.end(),
                                     [&answer](const TJournalRow& r) { return r.id == answer.linkedId; });
    ASSERT_NE(linked, rows.end()) << "the late answer names no row";
    EXPECT_EQ(linked->kind, "payment");
    EXPECT_EQ(linked->result, "timeout");
    const auto timedOut = std::find_if(rows.rbegin(), rows.rend(), [](const TJournalRow& r) {
        return r.kind == QLatin1String("payment") && r.result == QLatin1String("timeout");
    });
    EXPECT_EQ(timedOut->id, answer.linkedId) << "linked to an older payment";
}
