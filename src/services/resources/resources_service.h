#pragma once
#include "runtime/resource_table.h"
#include "runtime/service.h"

namespace tavro::services {

// Removes `rid` from the first of the tables that holds it, each locked on its own in
// turn; fails with the invalid-id text when none does.
Status close_resource(runtime::ResourceId rid, runtime::PageResourceTable& webview,
                      runtime::PageResourceTable& window, runtime::PageResourceTable& app);

// "resources": the page lets go of an object it holds; empties every table at exit.
runtime::Service make_resources_service();

}  // namespace tavro::services
