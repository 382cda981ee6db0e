// The verify route of the hotspot endpoint on a loopback socket: what the hotspot typed reaches the
// engine converted, and the PMS result comes back as the verify document.
#include "support/hotspotendpointfixture.h"

#include <gtest/gtest.h>

namespace {

// Follows one verify through both halves. The request stays pending in the engine until
// FinishPendingVerify hands over the PMS result, which leaves a gap in which the driver call and
// the cache entry can be checked before any answer exists.
TEST_F(HotspotEndpoint, VerifyFoundGivesTheFourteenLineDocumentAndHandsTheParametersToTheEngine)
{
    TRawHttpClient client(port());
    client.get("/verify?room=101&lastname=smith&mac=aa-bb&ip=10.0.0.5");
    ASSERT_TRUE(waitUntilWaiting());
    ASSERT_EQ(driver->verifiedMacs, QByteArrayList{"AA-BB"});
    // The cache key is the MAC after conversion, so the typed "aa-bb" is found only as "AA-BB",
    // the same form the driver received.
    const TTempDBEntry* entry = engine.cache().find("AA-BB");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Room, "101");
    EXPECT_EQ(entry->LastName, "SMITH");
    // The marks record whether a name was typed, not whether one is known. No firstname was sent,
    // so its mark is false here even though the PMS result supplies one later.
    EXPECT_TRUE(entry->HasLastName);
    EXPECT_FALSE(entry->HasFirstName);
    EXPECT_FALSE(client.hasPendingBytes()); // still waiting for the PMS

    engine.FinishPendingVerify(true, "Found", guests({{"Anna", "Smith"}}), "raw");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    // The document mixes two sources: IP, MAC, room and surname come from the request, the first
    // name from the guest list, where "Anna" becomes "ANNA". Success with the text "Found" gives
    // status 1.
    EXPECT_EQ(r->body, verifyDocument("10.0.0.5", "AA-BB", "101", "ANNA", "SMITH", "1", "Found"));
    EXPECT_EQ(r->body.count("\r\n"), 14);
    EXPECT_EQ(engine.cache().find("AA-BB")->FirstName, "ANNA"); // remembered from the PMS result
    // The gateway must be idle again once the answer is out, or the next request could not start.
    EXPECT_FALSE(state.Busy);
    EXPECT_EQ(state.Phase, GatewayState::Idle);
}

// A failed verify puts the PMS text into the document unchanged, together with a digit chosen by
// that text. The cases share one gateway, so each round has to finish its verify and read the
// answer before the next begins.
TEST_F(HotspotEndpoint, VerifyResultTextsMapToStatusCodes)
{
    struct Case {
        QByteArray text;
        QByteArray status;
    } cases[] = {{"Server Disconnected", "2"}, {"Not Found", "3"}, {"Server Error", "4"},
                 {"Server Busy", "5"},         {"Timeout", "6"},   {"Room is blocked", "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        TRawHttpClient client(port());
        client.get("/verify?room=7&firstname=bob&mac=m1");
        ASSERT_TRUE(waitUntilWaiting());
        // No guest list is passed, so nothing completes the names: the answer keeps BOB and an
        // empty surname. The IP is empty too, because the query had none.
        engine.FinishPendingVerify(false, c.text);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, verifyDocument("", "M1", "7", "BOB", "", c.status, c.text));
    }
}

// What the hotspot typed reaches the engine upper-cased (ASCII), with its marks and the birth date.
TEST_F(HotspotEndpoint, VerifyParametersReachTheEngineConverted)
{
    engine.SetRoomOnlyVerification(true); // cases without any name must still reach the driver
    struct Case {
        const char* name;
        QByteArray query;
        // Expected values after conversion. Only ASCII letters change case, so the byte E9 in the
        // first case stays as it is while the letters after it become LISE.
        QByteArray mac, room, resNo, chkNumber, firstName, lastName;
        // These follow the presence of the key, not its value: "firstname=&lastname=&resno=" sets
        // all three although the strings stay empty.
        bool hasResNo, hasFirstName, hasLastName;
        // A default QDate is invalid and stands for "no date". It is expected both when the birth
        // parts are missing and when they form no real date, as with month 13.
        QDate birthDate;
    } cases[] = {
        {"everything",
         "room=12a&resno=r-77&chknumber=ck9&firstname=\xE9lise&lastname=o'neil&birth_day=5"
         "&birth_month=11&birth_year=1980&mac=ab-cd",
         "AB-CD", "12A", "R-77", "CK9", "\xE9LISE", "O'NEIL", true, true, true, QDate(1980, 11, 5)},
        {"no birth date", "room=1&mac=m1", "M1", "1", "", "", "", "", false, false, false, QDate()},
        {"month 13 is no date", "birth_day=1&birth_month=13&birth_year=1990&mac=m2", "M2", "", "", "", "", "",
         false, false, false, QDate()},
        {"empty names still mark", "firstname=&lastname=&resno=&mac=m3", "M3", "", "", "", "", "", true, true,
         true, QDate()},
        {"the later mac wins", "mac=first&room=2&mac=second", "SECOND", "2", "", "", "", "", false, false,
         false, QDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver keeps adding to this list, so it is emptied to let the comparison below prove
        // that this case caused exactly one verify.
        driver->verifiedMacs.clear();
        TRawHttpClient client(port());
        client.get("/verify?" + c.query);
        ASSERT_TRUE(waitUntilWaiting());
        ASSERT_EQ(driver->verifiedMacs, QByteArrayList{c.mac});
        // Each case uses a different MAC, so an entry left by an earlier case cannot satisfy the
        // checks.
        const TTempDBEntry* e = engine.cache().find(c.mac);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Room, c.room);
        EXPECT_EQ(e->ResNo, c.resNo);
        EXPECT_EQ(e->ChkNumber, c.chkNumber);
        EXPECT_EQ(e->FirstName, c.firstName);
        EXPECT_EQ(e->LastName, c.lastName);
        EXPECT_EQ(e->HasResNo, c.hasResNo);
        EXPECT_EQ(e->HasFirstName, c.hasFirstName);
        EXPECT_EQ(e->HasLastName, c.hasLastName);
        EXPECT_EQ(e->BirthDate, c.birthDate);
        // Ends the pending verify so that the next case meets an idle gateway.
        engine.FinishPendingVerify(false, "Not Found");
        ASSERT_TRUE(client.next());
    }
}

// The guest list of a found verify completes the names: a matching first name gives the surname, then
// a matching surname gives the first name (last match wins), and with neither name the first guest.
// A failed verify answers the names as typed, but the engine still remembers the completed ones.
TEST_F(HotspotEndpoint, PmsGuestListCompletesTheNames)
{
    engine.SetRoomOnlyVerification(true); // the first guest completes a verify that named nobody
    struct Case {
        const char* name;
        QByteArray query;
        // Guests as first name and surname, in PMS order. For "anna" the first row gives SMITH,
        // Bob is passed over, and the third row replaces it with JONES. With "anna" and "smith"
        // typed, BROWN replaces the typed surname, then both rows match BROWN and the later one
        // gives CARL.
        QList<QPair<QByteArray, QByteArray>> guestList;
        bool success;
        // The answered and the remembered names differ only in the failed case: the document shows
        // ANNA with no surname while the cache already holds SMITH.
        QByteArray answeredFirst, answeredLast, rememberedFirst, rememberedLast;
    } cases[] = {
        {"first name finds the surname, last match wins",
         "firstname=anna",
         {{"Anna", "Smith"}, {"Bob", "Brown"}, {"ANNA", "Jones"}},
         true,
         "ANNA",
         "JONES",
         "ANNA",
         "JONES"},
        {"surname finds the first name, last match wins",
         "lastname=smith",
         {{"Anna", "Smith"}, {"Bob", "smith"}, {"Cy", "Ray"}},
         true,
         "BOB",
         "SMITH",
         "BOB",
         "SMITH"},
        {"the surname found from the first name picks the first name",
         "firstname=anna&lastname=smith",
         {{"anna", "Brown"}, {"Carl", "brown"}},
         true,
         "CARL",
         "BROWN",
         "CARL",
         "BROWN"},
        {"no names take the first guest",
         "",
         {{"Cara", "Lee"}, {"Dan", "Ray"}},
         true,
         "CARA",
         "LEE",
         "CARA",
         "LEE"},
        {"no names and no guests stay empty", "", {}, true, "", "", "", ""},
        {"no match keeps the typed name", "firstname=zed", {{"Anna", "Smith"}}, true, "ZED", "", "ZED", ""},
        {"a failed verify answers the typed names",
         "firstname=anna",
         {{"Anna", "Smith"}},
         false,
         "ANNA",
         "",
         "ANNA",
         "SMITH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRawHttpClient client(port());
        // Room and MAC are the same in every case, so each verify works on the entry "GG". The
        // case without names or guests expects empty names right after CARA LEE, which shows that
        // a new verify does not inherit remembered names.
        client.get("/verify?room=4&mac=gg&" + c.query);
        ASSERT_TRUE(waitUntilWaiting());
        engine.FinishPendingVerify(c.success, c.success ? "Found" : "Not Found", guests(c.guestList));
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(tagValue(r->body, "FirstName"), c.answeredFirst);
        EXPECT_EQ(tagValue(r->body, "LastName"), c.answeredLast);
        const TTempDBEntry* e = engine.cache().find("GG");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->FirstName, c.rememberedFirst);
        EXPECT_EQ(e->LastName, c.rememberedLast);
    }
}

// A last name such as "macdonald" or a userurl with "/macos/" in its value must not overwrite the MAC.
TEST_F(HotspotEndpoint, ValuesThatContainKeysDoNotOverwriteOtherParameters)
{
    TRawHttpClient client(port());
    // Besides the MAC, "philip" ends in "ip" and "groom" in "room". These values come after the
    // real parameters, so a search for keys inside values would replace the right ones.
    client.get("/verify?mac=aa&ip=1.2.3.4&room=12&lastname=macdonald&firstname=philip&userurl=/macos/groom");
    ASSERT_TRUE(waitUntilWaiting());
    ASSERT_EQ(driver->verifiedMacs, QByteArrayList{"AA"});
    const TTempDBEntry* e = engine.cache().find("AA");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Room, "12");
    EXPECT_EQ(e->LastName, "MACDONALD");
    EXPECT_EQ(e->FirstName, "PHILIP");
    engine.FinishPendingVerify(false, "Not Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "IP"), "1.2.3.4");
}

// Traces a name through two encodings: percent-encoded UTF-8 in the query, one byte per letter in
// the engine, and UTF-8 again in the answer. Unlike the plain route, upper-casing here covers
// letters beyond ASCII, and the sharp s grows into SS.
TEST_F(HotspotEndpoint, OperaNamesAreUpperCasedAndItsReferencesAnswered)
{
    auto* opera = new RecordingDriver(engine);
    // The engine owns the driver from here on; the raw pointer must not be deleted by the test.
    engine.ReplaceDriver(InterfaceCodes::OperaXmlPos, std::unique_ptr<TPmsDriver>(opera));
    TEngineTestProbe::setInterface(engine, InterfaceCodes::OperaXmlPos);
    // The shared state keeps its own interface code beside the engine's, so both are switched
    // before the request.
    state.InterfaceCode = InterfaceCodes::OperaXmlPos;
    TRawHttpClient client(port());
    client.get("/verify?room=5&firstname=j%C3%B6rg&lastname=stra%C3%9Fer&mac=aa");
    ASSERT_TRUE(waitUntilWaiting());
    const TTempDBEntry* e = engine.cache().find("AA");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->FirstName, "J\xD6RG"); // code page
    EXPECT_EQ(e->LastName, "STRASSER");
    TGuestSearchResult listed;
    // The order decides the tag: the first two entries become Reference1 and Reference2, the third
    // defref1. They are answered although the verify itself failed with status 3.
    listed.PostingReferences = {"REF1", "REF2", "DEF"};
    engine.FinishPendingVerify(false, "Not Found", listed);
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_TRUE(
        r->body.contains("<FirstName>J\xC3\x96RG</FirstName><LastName>STRASSER</LastName>"
                         "<Reference1>REF1</Reference1><Reference2>REF2</Reference2><defref1>DEF</defref1>"
                         "<Status>3</Status>"));
}

} // namespace
