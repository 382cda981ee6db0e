/*
 * Builds the table that tells the engine how each interface type behaves: its transport, time-out
 * handling, guest checks, answer format and driver factory. Rows() appends one row per code with
 * common defaults and then sets only what differs for that type. The table is built on first use
 * and handed out as a constant reference. To add a type, append a row and set its fields before
 * the next row is added.
 */
#include "drivers/interfacetypes.h"

#include "drivers/clarity/claritydriver.h"
#include "drivers/cmnet/cmnetdriver.h"
#include "drivers/fidelio/fideliodriver.h"
#include "drivers/genericxml/genericxmldriver.h"
#include "drivers/icg/icgdriver.h"
#include "drivers/idsmicros/idsmicrosdriver.h"
#include "drivers/innquest/innquestdriver.h"
#include "drivers/logicsware/logicswaredriver.h"
#include "drivers/micros/microsdriver.h"
#include "drivers/operaxmlpos/operaxmlposdriver.h"
#include "drivers/protel/proteldriver.h"
#include "drivers/uhll/uhlldriver.h"
#include "drivers/winhms/winhmsdriver.h"
#include "engine/enginetypes.h"

namespace {

// Gives every driver class a factory with the same signature, so a row can hold it without knowing
// the class; the caller owns the new driver.
template <class TDriver> std::unique_ptr<TPmsDriver> Make(TPmsEngine& engine)
{
    return std::make_unique<TDriver>(engine);
}

namespace C = InterfaceCodes;

QList<TInterfaceType> Rows()
{
    QList<TInterfaceType> rows;
    // The reference returned points into the list, and the next append may move the elements.
    // Finish one row before calling add again, and do not touch an earlier reference afterwards.
    auto add = [&rows](int code, const char* name, TTransport transport) -> TInterfaceType& {
        TInterfaceType r;
        r.code = code;
        r.name = name;
        r.transport = transport;
        // Set for every row here; the two rows without a driver turn it off again.
        r.postingFrame = true;
        rows.append(r);
        return rows.last();
    };

    TInterfaceType& protel = add(C::Protel, "Protel", TTransport::Link);
    protel.sequenceStep = TSequenceStep::AdvanceBeforePosting;
    protel.timeoutReport = TTimeoutReport::PendingResult;
    protel.timeoutCloses = TTimeoutClose::Link;
    protel.refusedWhileLinkDown = true;
    protel.logsNameComparisons = true;
    protel.dropsLinkOnClose = true;
    protel.guestChecks.reservationNumber = true;
    protel.createDriver = Make<TProtelDriver>;

    TInterfaceType& clarity = add(C::Clarity, "Clarity", TTransport::Http);
    clarity.timeoutReport = TTimeoutReport::PendingResult;
    // Closes the HTTP clients on a time-out, where Protel and InnQuest close the link: the choice
    // has to fit the row's transport.
    clarity.timeoutCloses = TTimeoutClose::HttpClients;
    clarity.guestChecks.reservationNumber = true;
    clarity.createDriver = Make<TClarityDriver>;

    TInterfaceType& logicsware = add(C::Logicsware, "Logicsware", TTransport::Http);
    logicsware.timeoutReport = TTimeoutReport::PendingResult;
    logicsware.timeoutCloses = TTimeoutClose::HttpClients;
    logicsware.guestChecks.reservationNumber = true; // against the PMS's guest id
    logicsware.createDriver = Make<TLogicswareDriver>;

    // The sequence step stays at its default, because TInnQuestDriver::Post advances the sequence
    // itself once it knows that the posting can go out.
    TInterfaceType& innquest = add(C::InnQuest, "InnQuest", TTransport::Link);
    innquest.timeoutReport = TTimeoutReport::PendingResult;
    innquest.timeoutCloses = TTimeoutClose::Link;
    innquest.refusedWhileLinkDown = true;
    innquest.createDriver = Make<TInnQuestDriver>;

    TInterfaceType& micros = add(C::Micros, "Micros", TTransport::Link);
    micros.dropsLinkOnClose = true;
    micros.createDriver = Make<TMicrosDriver>;

    TInterfaceType& genericXml = add(C::GenericXml, "Generic XML", TTransport::Http);
    genericXml.timeoutReport = TTimeoutReport::PendingResult;
    genericXml.timeoutCloses = TTimeoutClose::HttpClients;
    genericXml.logsNameComparisons = true;
    genericXml.createDriver = Make<TGenericXmlDriver>;

    // No driver factory is set for this code, so code that creates drivers must be ready for a row
    // without one.
    TInterfaceType& genericTcp = add(C::GenericTcp, "Generic TCP", TTransport::None);
    genericTcp.postingFrame = false;
    genericTcp.appliesNameCheck = false;

    TInterfaceType& cmnet = add(C::Cmnet, "CMNET", TTransport::Files);
    // CMNET and Fidelio are the only rows that replace the default posting precondition, each with
    // its own alternative to a room.
    cmnet.postingPrecondition = TPostingPrecondition::RoomOrReservation;
    cmnet.createDriver = Make<TCmnetDriver>;

    TInterfaceType& fidelio = add(C::Fidelio, "Fidelio", TTransport::Soap);
    fidelio.postingPrecondition = TPostingPrecondition::RoomOrWait;
    fidelio.guestChecks.birthDate = true; // a birth date replaces the names
    fidelio.createDriver = Make<TFidelioDriver>;

    // Only the factory is set; everything else about ICG keeps the defaults of TInterfaceType and
    // add.
    TInterfaceType& icg = add(C::Icg, "ICG", TTransport::Database);
    icg.createDriver = Make<TIcgDriver>;
    TInterfaceType& winhms = add(C::Winhms, "WINHMS", TTransport::Link);
    winhms.createDriver = Make<TWinhmsDriver>;

    // Has the same settings as the Micros row, since its driver derives from TMicrosDriver; a
    // change to link handling in one probably belongs in the other.
    TInterfaceType& ids = add(C::IdsMicros, "IDS-Micros", TTransport::Link);
    ids.dropsLinkOnClose = true;
    ids.createDriver = Make<TIdsMicrosDriver>;

    TInterfaceType& opera = add(C::OperaXmlPos, "Opera XML-POS", TTransport::Link);
    // Like Protel, this type advances the sequence before a posting; the other rows leave the step
    // at its default.
    opera.sequenceStep = TSequenceStep::AdvanceBeforePosting;
    opera.keepsTypedLastName = true;
    opera.upperCasesNames = true;
    opera.answerVariant = TAnswerVariant::OperaReferences;
    opera.createDriver = Make<TOperaXmlPosDriver>;

    // Only the hotspot side knows this code: its answers carry a discount and a reservation number.
    TInterfaceType& hotspotOnly = add(C::HotspotOnly15, "Hotspot (15)", TTransport::None);
    hotspotOnly.postingFrame = false;
    hotspotOnly.appliesNameCheck = false;
    hotspotOnly.answerVariant = TAnswerVariant::DiscountAndResNumber;

    TInterfaceType& uhll = add(C::ComtrolUhll, "Comtrol UHLL", TTransport::Link);
    uhll.busyException = true;
    uhll.createDriver = Make<TUhllDriver>;
    return rows;
}

} // namespace

const TInterfaceTable& BuiltInInterfaceTypes()
{
    // A function-local static is initialized once, even when several threads make the first call
    // together, and the reference stays valid until the program ends.
    static const TInterfaceTable table(Rows());
    return table;
}
