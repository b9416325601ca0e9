// The table discovery compiled here, for ForgetAcpiTables.
#include "platform/acpi.cpp"

#include "tests/fuzz/DiscoveryState.h"

void ForgetAcpiTables()
{
    g_rsdtAddress = 0;
    g_pm1EventPort = 0;
    g_facsAddress = 0;
    FillBytes(g_fadt, 0, sizeof g_fadt);
}
