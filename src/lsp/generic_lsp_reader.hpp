#pragma once
// The output reader of one generic-manager server: every framed message becomes an "lsp-notification", and the
// answer to the first `initialize` settles the server's status.

#include "lsp/app_link.hpp"
#include "lsp/generic_lsp.hpp"
#include "lsp/pipe_reader.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace talvoro::lsp {

// Inside a task; runs until the output ends or cannot be read.
kestrel::Task<void> read_generic_lsp_output(std::string language,
                                            std::shared_ptr<GenericLspManager::Guarded<AppLink>> app_handle,
                                            std::unique_ptr<PipeReader> output, std::shared_ptr<StatusCell> status);

// What a message means for a server still Starting: the answer with id 1 (exactly 1) makes it Ready, or Error
// with the answer's message; anything else leaves it as it is.
std::optional<ServerStatus> status_after(const std::string& message);

}  // namespace talvoro::lsp
