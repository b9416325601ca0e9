/*
 * Holds the fixed status texts and copies a chosen one, byte by byte, into the exported
 * ZLFX_message buffer, where the flashing tool reads it.
 */
#include "flash/messages.h"

#include "flash/records.h"

// The flashing tools show these texts as they are, including the trailing
// blanks and the spelling of the validation text.
const char MESSAGE_UPDATE_DONE[] = "BIOS update successfully completed. ";
const char MESSAGE_VALIDATION_DONE[] = "Image validation sucessfully completed. ";
const char MESSAGE_READ_DONE[] = "Image read successfully completed.";
const char MESSAGE_INTEGRITY_FAILED[] = "Image integrity check failed.";
const char MESSAGE_OUTDATED[] = "Image outdated. ";
// OpenFlashContext sets this before it maps anything, so a failed open leaves it standing.
const char MESSAGE_DRIVER_ERROR[] = "Driver shell error.";
const char MESSAGE_BIOS_SIZE[] = "Incorrect bios size in DMI.";
const char MESSAGE_NOT_CAPSULE[] =
    "The file format is not correct. Ensure that the filename extension is .CAP.";
const char MESSAGE_LOAD_FAILED[] = "Failed to securely load BIOS.";
const char MESSAGE_VERIFY_FAILED[] = "Security verification failed.";
const char MESSAGE_BACKUP_REFUSED[] = "BIOS backup is not supported due to security policy.";

void SetMessage(const char *text)
{
    uint32_t i = 0;
    // The bound leaves index 127 for the NUL, so at most 127 characters are copied; text must not
    // be null.
    for (; i < ZLFX_MESSAGE_SIZE - 1 && text[i] != '\0'; i++)
        ZLFX_message[i] = text[i];
    // For "Driver shell error." the loop stops at i = 19, and the NUL goes there.
    ZLFX_message[i] = '\0';
}
