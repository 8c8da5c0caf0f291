#include <cstddef>

#include "config/app_config.h"

extern const unsigned char loading_index_html[];
extern const std::size_t loading_index_html_size;

namespace talvane {

const EmbeddedAssets& embedded_assets() {
  static const EmbeddedAssets assets{
      {"/index.html",
       std::string_view(reinterpret_cast<const char*>(loading_index_html), loading_index_html_size)},
  };
  return assets;
}

}  // namespace talvane
