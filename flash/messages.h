// The status texts the library leaves in ZLFX_message. Each stage writes its
// failure text before it starts; only a complete run writes a success text.
#pragma once

#include <stdint.h>

extern const char MESSAGE_UPDATE_DONE[];
extern const char MESSAGE_VALIDATION_DONE[];
extern const char MESSAGE_READ_DONE[];
extern const char MESSAGE_INTEGRITY_FAILED[];
extern const char MESSAGE_OUTDATED[];
extern const char MESSAGE_DRIVER_ERROR[];
extern const char MESSAGE_BIOS_SIZE[];
extern const char MESSAGE_NOT_CAPSULE[];
extern const char MESSAGE_LOAD_FAILED[];
extern const char MESSAGE_VERIFY_FAILED[];
extern const char MESSAGE_BACKUP_REFUSED[];

// Copies text with its terminating NUL over the start of ZLFX_message; what
// lies behind that NUL stays. A text longer than the buffer is cut so that
// the buffer still ends in a NUL.
void SetMessage(const char *text);
