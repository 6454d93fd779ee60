#include "framework/ondrela/configuration/core_config/record_fields.h"

namespace core_config::record_fields {

veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, unsigned long long& out) {
  long long value = static_cast<long long>(out);
  if (auto read = gojson::ReadInt(o, name, value); !read) return read;
  if (value < 0) {
    return veyra::Fail("json: cannot unmarshal a negative number into \"" + std::string(name) +
                       "\"");
  }
  out = static_cast<unsigned long long>(value);
  return {};
}

veyra::Result<> Read(const gojson::Ordered& o, std::string_view name,
                     std::chrono::nanoseconds& out) {
  long long value = out.count();
  if (auto read = gojson::ReadInt(o, name, value); !read) return read;
  out = std::chrono::nanoseconds(value);
  return {};
}

}  // namespace core_config::record_fields
