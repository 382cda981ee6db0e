/*
 * Answers fixed questions about each settings table: its file, its fields in order, how strictly a
 * stored definition is matched and which fields are passwords. The functions are plain lookups
 * without state, used by the settings store when it loads, writes and reveals values. Field names
 * are matched by their exact text, so a renamed field must also change in PasswordFields and in
 * the store's upgrade list.
 */
#include "config/settingsschema.h"

QString TableFileName(TTableId id)
{
    // Without a default case, compilers that warn about unhandled enumerators point out a newly
    // added table.
    switch (id) {
    case TTableId::Main: return QStringLiteral("Roomgate.AConfig");
    case TTableId::GenericXml: return QStringLiteral("RoomgateKestrowin.AConfig");
    case TTableId::Cmnet: return QStringLiteral("RoomgateCMNET.AConfig");
    case TTableId::Fidelio: return QStringLiteral("RoomgateFidelio.AConfig");
    case TTableId::Icg: return QStringLiteral("RoomgateICG.AConfig");
    case TTableId::Winhms: return QStringLiteral("RoomgateWINHMS.AConfig");
    case TTableId::OperaXmlPos: return QStringLiteral("RoomgateMicrosXML.AConfig");
    }
    return {};
}

QList<TFieldDef> TableFields(TTableId id)
{
    using F = TFieldDef;
    switch (id) {
    case TTableId::Main:
        // The order matters, because an older main table is accepted when it holds some of these
        // fields in this order. The last six, from IQ_Port on, are the ones UpgradeMainTable fills
        // with starting values. The number beside a String is its length limit.
        return {F::Integer("InterfaceID"),          F::String("Address", 50),
                F::String("Protel_Port", 20),       F::Integer("Protel_Outlet"),
                F::Integer("Protel_User"),          F::Integer("Protel_TaxClassification"),
                F::Boolean("Clarity_SSL"),          F::String("Clarity_User", 50),
                F::String("Clarity_Password", 50),  F::String("Clarity_wlapp", 50),
                F::String("Clarity_SERVICE", 50),   F::String("Clarity_MGWLPN", 50),
                F::Integer("Product_Categ_Group"),  F::String("IQ_Port", 20),
                F::String("IQ_WorkStationNum", 4),  F::String("IQ_WorkStation", 14),
                F::String("Micros_Port", 20),       F::String("Micros_WorkStationNum", 4),
                F::String("Micros_WorkStation", 14)};
    case TTableId::GenericXml:
        return {F::String("KW_XML_Port", 20), F::String("KW_XML_GVerify", 100),
                F::String("KW_XML_AddPayment", 100)};
    case TTableId::Cmnet: return {F::String("GuestFile", 255), F::String("PaymentFile", 255)};
    case TTableId::Fidelio:
        return {F::String("User", 255),           F::String("Pass", 255),    F::String("WebServicePath", 255),
                F::String("DepartmentCode", 255), F::String("Currency", 10), F::String("Description", 50)};
    case TTableId::Icg:
        return {F::String("SQLServer", 255), F::Integer("Auth"),       F::String("Port", 10),
                F::String("User", 255),      F::String("Pass", 255),   F::Boolean("HSPricesCheked"),
                F::Boolean("HSTaxCheked"),   F::String("CodArt", 255), F::String("Desc", 255)};
    case TTableId::Winhms:
        return {F::String("Port", 10), F::String("Naration", 40), F::String("RavenueID", 3)};
    case TTableId::OperaXmlPos:
        return {F::String("Port", 10), F::String("WorkstationID", 20), F::String("RavenueCenter", 10),
                F::String("WaiterID", 10), F::String("PaymentMethod", 10)};
    }
    return {};
}

TDefinitionRule StoredDefinitionRule(TTableId id)
{
    // This lets LoadExisting accept a shorter main table, whose missing fields UpgradeMainTable
    // then detects.
    return id == TTableId::Main ? TDefinitionRule::SomeFieldsInOrder : TDefinitionRule::AllFields;
}

// Each name must also appear in TableFields of the same table. Two tables use "Pass", so a field
// name alone doesn't identify a password.
QList<QByteArray> PasswordFields(TTableId id)
{
    switch (id) {
    case TTableId::Main: return {"Clarity_Password"};
    case TTableId::Fidelio:
    case TTableId::Icg: return {"Pass"};
    default: return {};
    }
}

QByteArray PasswordSlot(TTableId id, const QByteArray& field)
{
    // The part before the first dot is taken: "RoomgateICG.AConfig" and "Pass" give
    // "RoomgateICG.Pass". Renaming a table's file therefore also changes its slots.
    return TableFileName(id).section(QLatin1Char('.'), 0, 0).toLatin1() + '.' + field;
}
