// The mailbox compiled here, for ForgetMailbox.
#include "platform/mailbox.cpp"

#include "tests/fuzz/DiscoveryState.h"

void ForgetMailbox()
{
    g_mailboxAddress = 0;
    g_smiCommandPort = 0;
}
