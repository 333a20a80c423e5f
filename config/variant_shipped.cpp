// The shipped executable: no test settings, no test pages, no navigation away from the app.
#include "config/build_variant.hpp"

namespace talvoro {

BuildVariant build_variant() { return BuildVariant{}; }

}  // namespace talvoro
