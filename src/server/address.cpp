#include "server/address.h"

namespace talvane {

std::string server_url(const os::System& system) {
  return system.environment_text("VORN_URL").value_or(default_server_address);
}

std::string server_url() { return server_url(os::this_system()); }

}  // namespace talvane
