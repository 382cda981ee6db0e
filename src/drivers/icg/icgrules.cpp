/*
 * Cuts a stored occupant name into the form to compare and the form to report, and works out how
 * an internet charge is priced. The functions are pure and share no state, so they can be called
 * in any order. On the charge side, two settings pick a rule, and that rule then selects both the
 * procedure name and the price formula. Pass the same rule to both, or the amounts will not fit
 * the procedure.
 */
#include "drivers/icg/icgrules.h"

QByteArray IcgComparedName(const QByteArray& storedName)
{
    QByteArray name = storedName;
    // "A;SMITH,JOHN;B" has its marks at 1 and 12, so ten characters from position 2 are kept and
    // the result is "SMITH JOHN".
    if (const qsizetype first = storedName.indexOf(';'); first >= 0) {
        // The text after the first ";" up to the next one, or to the end when there is none: a
        // missing closing ";" must not leave the guest nameless (and so never found).
        const qsizetype second = storedName.indexOf(';', first + 1);
        name = second < 0 ? storedName.mid(first + 1) : storedName.mid(first + 1, second - first - 1);
    }
    return name.replace(',', ' ');
}

TIcgReportedName IcgReportedName(const QByteArray& storedName)
{
    const qsizetype comma = storedName.indexOf(',');
    if (comma < 0)
        return {storedName, {}};
    // A second comma ends the first name: "SMITH, JOHN, MR" reports JOHN and drops the rest.
    const qsizetype next = storedName.indexOf(',', comma + 1);
    const QByteArray first =
        next < 0 ? storedName.mid(comma + 1) : storedName.mid(comma + 1, next - comma - 1);
    return {first.trimmed(), storedName.left(comma).trimmed()};
}

TIcgChargeRule IcgChargeRuleFor(bool pricesFromHotspot, bool taxIncluded)
{
    if (!pricesFromHotspot)
        return TIcgChargeRule::ArticlePrice;
    return taxIncluded ? TIcgChargeRule::HotspotPriceWithTax : TIcgChargeRule::HotspotPriceWithoutTax;
}

const char* IcgChargeProcedure(TIcgChargeRule rule)
{
    switch (rule) {
    case TIcgChargeRule::ArticlePrice: return "InsertCarrecsHabitacio";
    case TIcgChargeRule::HotspotPriceWithoutTax: return "InsertCarrecsHabitacio2";
    case TIcgChargeRule::HotspotPriceWithTax: return "InsertCarrecsHabitacio3";
    }
    return "InsertCarrecsHabitacio";
}

TIcgChargePrices IcgChargePrices(TIcgChargeRule rule, double listPrice, double taxPercent,
                                 double hotspotPrice)
{
    constexpr double units = 1;
    const double taxFactor = 1.0 + taxPercent / 100.0;
    TIcgChargePrices p;
    switch (rule) {
    case TIcgChargeRule::ArticlePrice:
        p.precio = listPrice;
        p.precioIva = listPrice * taxFactor;
        p.importe = p.precio * units;
        break;
    case TIcgChargeRule::HotspotPriceWithoutTax:
        p.precio = hotspotPrice;
        p.precioIva = hotspotPrice * taxFactor;
        p.importe = hotspotPrice * units;
        break;
    case TIcgChargeRule::HotspotPriceWithTax:
        // The tax is taken out of the amount: 121 at 21 % gives 121 / 1.21 = 100 net, while the
        // rule above turns 100 into 121.
        p.precio = hotspotPrice / taxFactor;
        p.precioIva = hotspotPrice;
        p.importe = p.precio * units;
        break;
    }
    p.importeIva = p.precioIva * units;
    return p;
}
