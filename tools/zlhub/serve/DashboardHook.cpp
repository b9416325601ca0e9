// The dashboard's routes when the build has no dashboard: none. The dashboard's own definition of
// registerDashboard, a strong one, takes this one's place.
#include "tools/zlhub/serve/Service.h"

namespace zlhub::serve {

__attribute__((weak)) void registerDashboard(Service &) {}

} // namespace zlhub::serve
