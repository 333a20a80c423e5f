// Commands whose family is not built yet. Each still decodes its parameters and supplied objects like any
// other call, then answers "{name} is not available in this build". A family that lands deletes its lines.

#include "command.hpp"
#include "dispatcher.hpp"
#include "request_records.hpp"

namespace talvoro {

using namespace cmd;
using std::optional;
using std::string;
using std::uint32_t;
using std::uint64_t;
using std::int64_t;
using std::vector;

#define NA(name, ...) reg.add(command(#name, NotAvailable{#name} __VA_OPT__(, ) __VA_ARGS__))

void register_not_available(Registry& reg) {
    NA(create_upload_stream, state, window);
    NA(queue_proctor_data, state, arg<ProctorDataChunk>("chunk"));
    NA(force_upload_queue, state);
    NA(get_upload_status, state);
    NA(save_evidence, state, arg<EvidenceData>("evidence"));
    NA(upload_evidence, state, arg<string>("evidenceId"), arg<string>("interviewUuid"));
    NA(cleanup_evidence, state);
}

}  // namespace talvoro
