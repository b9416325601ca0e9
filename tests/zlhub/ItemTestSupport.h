// Items for the host tool's unit tests: a HubItem built from a descriptor the test gives, the way
// the tool builds one from what a registered item describes.
#pragma once

#include "tools/zlhub/HubItem.h"
#include "zl/zlhub.h"

namespace zlhub {

namespace ItemTestSupport {

inline ItemDescriptor &described()
{
    static ItemDescriptor descriptor{};
    return descriptor;
}

inline void CDECL describeGiven(ItemDescriptor *out)
{
    *out = described();
}

inline ItemStatus *CDECL answerNothing(ItemStatus *status)
{
    return status;
}

// The item whose describe entry gives `descriptor` (its name and labels must outlive the call).
inline HubItem itemWith(const ItemDescriptor &descriptor)
{
    described() = descriptor;
    return HubItem(&describeGiven, &answerNothing, &answerNothing);
}

} // namespace ItemTestSupport

} // namespace zlhub
