/*
 * Copies what the parsers in config/plainfiles.h return for the data directory into the caller's
 * TStartupValues. Each step sets only its own file's fields and reads none of the others, so one
 * failing does not disturb the rest.
 */
#include "app/core/startupsteps.h"

#include "config/plainfiles.h"

void TStartupSteps::ReadPmsIni(TStartupValues& values) const
{
    // The leading :: reaches the free function, which this method's own name hides. A throw here
    // comes before the first assignment.
    const TPmsIni ini = ::ReadPmsIni(m_dataDir);
    values.nameCheck = ini.checkLetters;
    values.nameLetters = ini.numLetters;
    values.roomOnly = ini.roomOnly.value_or(false);
    values.ignoreAccents = ini.ignoreAccents.value_or(false);
    values.cacheKeepDays = ini.cacheKeepDays;
    values.cacheMaxEntries = ini.cacheMaxEntries;
    values.maxAmount = ReadMaxAmount(m_dataDir); // last: a bad value leaves only this one off
}

void TStartupSteps::ReadPaymentDat(TStartupValues& values) const
{
    values.guestPays = ::ReadPaymentDat(m_dataDir);
}

void TStartupSteps::ReadMicrosPaymentMethod(TStartupValues& values) const
{
    const TMicrosPaymentMethodFile file = ReadOrCreateMicrosPaymentMethod(m_dataDir);
    values.microsPaymentMethod = file.method;
    values.microsUseComPort = file.useComPort;
    values.microsComPortIndex = file.comPortIndex;
    values.microsBaudIndex = file.baudIndex;
}
