#include "config/context.hpp"

#include "config/build_variant.hpp"
#include "config/capabilities.hpp"
#include "config/page_settings.hpp"
#include "config/policy.hpp"

#include <deployment.hpp>

#include <stdexcept>

namespace talvoro {

kestrel::Context build_context() {
    const BuildVariant variant = build_variant();
    kestrel::Context c;
    c.info = {"Talvoro Proctor", "1.0.0", "com.talvoro.proctor.desk"};

    kestrel::WindowOptions main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Talvoro Proctor";
    main.inner_size = {1200, 800};
    main.min_inner_size = kestrel::LogicalSize{800, 600};
    main.center = true;
    // The web interface's clipboard check reads the clipboard from a timer, with no user gesture.
    main.javascript_can_access_clipboard = true;
    c.windows.push_back(main);

    auto service = web_origin(deployment::api_base_url);
    if (!service) throw std::logic_error("the build's service address has no origin");
    c.content_security_policy =
        content_security_policy({*service, deployment::object_storage_domain, variant.extra_connect_origin});
    c.capabilities = app_capabilities();
    c.assets = std::make_shared<kestrel::EmbeddedAssets>(embedded_web_assets());
    c.navigate_anywhere_under_automation = variant.navigate_anywhere_under_automation;
    if (variant.page_settings) c.document_start_script = page_settings_script(*variant.page_settings);
#ifdef TALVORO_DEV_BUILD
    c.dev_url = "http://localhost:1420/";
#endif
    return c;
}

}  // namespace talvoro
