#pragma once
// Runtime pieces the framework uses internally.

#include <kestrel/runtime.hpp>

namespace kestrel::detail {

// GUI thread (the thread that initialises GTK). Makes the calling thread the GUI thread for good.
void claim_gui_thread();

}  // namespace kestrel::detail
