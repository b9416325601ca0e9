// The process-wide state of the ACPI discovery, forgotten between fuzz runs
// so that each run discovers afresh: the table discovery's cached RSDT, FADT
// copy and event port (platform/acpi.cpp), the mailbox's address and SMI port
// (platform/mailbox.cpp), and the flash library's secure-flash set-up with
// its KFLH discovery (flash/transport.cpp). Each Forget function lives in a
// file that compiles the library source it reaches into.
#pragma once

void ForgetAcpiTables();
void ForgetMailbox();
// Releases the kept secure-flash buffers and KFLH mappings, then forgets them.
void ForgetSecureFlash();
