#pragma once
#include "engine/interfacetype.h"
#include "engine/typesettings.h"

#include <QByteArray>
#include <any>
#include <functional>
#include <memory>
#include <optional>

// How the engine reaches a type's PMS once configured.
enum class TLinkStart {
    None,   // the driver reaches its PMS itself (HTTP clients, SOAP, database, files)
    Tcp,    // the shared link connects to host:port and keeps reconnecting
    Serial, // the shared link opens the serial port instead (host and port are only recorded)
};

// What one Configure operation hands the engine: the parts the engine itself uses, and the type's own
// settings struct, which the engine passes to the type's driver without looking into it.
struct TTypeConfiguration {
    int code = 0;
    // The PMS address the shared link and HTTP clients use; unset keeps what an earlier type set.
    std::optional<QByteArray> host, port;
    bool guestPays = true;
    TLinkStart link = TLinkStart::None;
    QByteArray serialPort;   // TLinkStart::Serial
    int baudRateIndex = 0;   // TLinkStart::Serial
    QByteArray startMessage; // logged once the link is started, when not empty
    std::any settings;       // the type's settings struct
};

// The configuration of a type whose PMS the engine reaches at the address (and port, where the struct has
// one) of its settings struct, over the link or the HTTP clients.
template <class TSettings>
TTypeConfiguration AddressedConfiguration(int code, const TSettings& settings, bool guestPays,
                                          TLinkStart link = TLinkStart::None)
{
    TTypeConfiguration c;
    c.code = code;
    c.host = settings.address;
    if constexpr (requires { settings.port; })
        c.port = settings.port;
    c.guestPays = guestPays;
    c.link = link;
    c.settings = settings;
    return c;
}

// Reads a type's settings from a source (window, stored tables, a remote request) into its configuration.
using TConfigureStep = std::function<TTypeConfiguration(const TBindingSource&, const TApplyContext&)>;

// Everything of one interface type, in one place: how the engine and the endpoint treat it (the row,
// with its driver factory and health rule), its entry in the window's list, its settings group, where
// its settings are stored and how they reach the engine. Each type's folder under drivers/ defines one;
// drivers/typeregistry.cpp lists them.
struct TTypeModule {
    TInterfaceType row;
    std::optional<TInterfaceItem> item; // none for a code only the hotspot side knows
    std::optional<TGroupDef> group;     // its settings group in the window
    QList<TBindingRow> bindings;        // which field is stored where
    TTypeExtras extras;
    TConfigureStep configure; // empty for a type the engine is never configured for
};

// The row of a type that posts: code, name, transport and health rule; the module sets the rest.
inline TInterfaceType PostingTypeRow(int code, const char* name, TTransport transport, THealthRule health)
{
    TInterfaceType row;
    row.code = code;
    row.name = name;
    row.transport = transport;
    row.health = health;
    row.postingFrame = true;
    return row;
}

// The driver factory of a row.
template <class TDriver> std::unique_ptr<TPmsDriver> MakeDriver(TPmsEngine& engine)
{
    return std::make_unique<TDriver>(engine);
}
