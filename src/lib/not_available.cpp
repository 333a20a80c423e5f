// Commands whose family is not built yet. Each still decodes its parameters and supplied objects like any
// other call, then answers "{name} is not available in this build". A family that lands deletes its lines.

#include "command.hpp"
#include "dispatcher.hpp"
#include "request_records.hpp"

namespace talvoro {

using namespace cmd;
using std::int64_t;
using std::optional;
using std::string;
using std::uint32_t;
using std::uint64_t;
using std::vector;

#define NA(name, ...) reg.add(command(#name, NotAvailable{#name} __VA_OPT__(, ) __VA_ARGS__))

// Every family is built: the list is empty.
void register_not_available([[maybe_unused]] Registry& reg) {}

}  // namespace talvoro
