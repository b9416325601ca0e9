/* The ZLHUB stand-in's registry, for hosts: the entry points the plug-in registered with Register,
 * in the order it registered them. */
#pragma once

#include "zl/zlhub.h"

#ifndef ZLSIM_HUB_API
#define ZLSIM_HUB_API ZL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

ZLSIM_HUB_API uint32_t ZlhubCount(void);
/* 1 and the three entry points of registration `index` (from 0), or 0 when out of range. */
ZLSIM_HUB_API int ZlhubEntryAt(uint32_t index, DescribeEntry *describe, ItemEntry *get, ItemEntry *set);
ZLSIM_HUB_API void ZlhubClear(void);

#ifdef __cplusplus
}
#endif
