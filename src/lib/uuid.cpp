#include "uuid.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace talvoro {

std::string random_uuid() {
    // Seeded from the system's random source; one generator per thread, as it is not safe to share.
    thread_local boost::uuids::random_generator generate;
    return boost::uuids::to_string(generate());
}

}  // namespace talvoro
