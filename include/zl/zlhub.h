// The host framework ZLHUB (ZLHUB.dll, libzlhub.so): the plug-in registers
// each item with three entry points of its own.
#pragma once

#include "zl/abi.h"
#include "zl/records.h"

#ifndef ZLHUB_API
#define ZLHUB_API ZL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void(CDECL *DescribeEntry)(ItemDescriptor *out);
typedef ItemStatus *(CDECL *ItemEntry)(ItemStatus *status);

ZLHUB_API uint32_t STDCALL Register(DescribeEntry describe, ItemEntry get, ItemEntry set);

#ifdef __cplusplus
}
#endif
