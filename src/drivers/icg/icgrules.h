#pragma once
#include <QByteArray>

// The ICG rules that do not need the database: how an occupant's stored name is compared and
// reported, and how a charge line's prices follow from the price rule.

// The name compared with what the guest typed: the part between the first and the second ";" when
// the stored name has one, else the whole name; every "," becomes a blank.
QByteArray IcgComparedName(const QByteArray& storedName);

// The names reported for an occupant: "SMITH, JOHN" gives surname SMITH and first name JOHN; a name
// without "," is all first name.
struct TIcgReportedName {
    QByteArray firstName;
    QByteArray surname;
};
TIcgReportedName IcgReportedName(const QByteArray& storedName);

// Which charge procedure books the internet charge.
enum class TIcgChargeRule {
    ArticlePrice,           // the article's list price (InsertCarrecsHabitacio)
    HotspotPriceWithoutTax, // the hotspot's amount, tax added on top (InsertCarrecsHabitacio2)
    HotspotPriceWithTax,    // the hotspot's amount, tax already inside (InsertCarrecsHabitacio3)
};
TIcgChargeRule IcgChargeRuleFor(bool pricesFromHotspot, bool taxIncluded);
const char* IcgChargeProcedure(TIcgChargeRule rule);

// The four amounts of a charge line of one unit, in floating point (taxPercent 21 means 21 %).
struct TIcgChargePrices {
    double precio = 0;     // net unit price
    double precioIva = 0;  // unit price with tax
    double importe = 0;    // net line amount
    double importeIva = 0; // line amount with tax
};
TIcgChargePrices IcgChargePrices(TIcgChargeRule rule, double listPrice, double taxPercent,
                                 double hotspotPrice);
